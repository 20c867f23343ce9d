// The window's grid with and without riasztas.ini: a value out of its bounds
// is painted in the alarm colours, its neighbours and a failure row are not,
// and without the file every cell is painted as before.
#include "alarm/alarm_watch.h"
#include "app/limits_dialog.h"
#include "display/cell_painter.h"
#include "tests/reliability/running_program.h"
#include "tests/reliability/scripted_agent.h"

#include <QImage>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

const CellColours Normal{QColor(255, 255, 255), QColor(0, 0, 0)};
const CellColours High{AlarmHighBackground, AlarmText};
const CellColours Low{AlarmLowBackground, AlarmText};
const CellColours Failure{QColor(192, 192, 192), QColor(255, 0, 0)};

// The colour of the grid's pixels in a cell's left part, clear of its text.
QColor PaintedBackground(StringGrid& grid, int column, int row)
{
    // The offscreen screen is narrower than the grid: scrolled to the cell.
    grid.horizontalScrollBar()->setValue(StringGrid::CellRect(column, row).left());
    const QImage image = grid.viewport()->grab().toImage();
    const QRect cell = grid.ShownCellRect(column, row);
    return image.pixelColor(cell.left() + 2, cell.bottom() - 2);
}

class AlarmGrid : public RunningProgram {
protected:
    void StartPolling(const char* limits)
    {
        // The window's notices go to a bus that is not there, never to the
        // desktop of whoever runs the tests.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + dir.filePath("no-bus")));
        if (limits)
            WriteBytes(dir.filePath("riasztas.ini"), limits);
        Devices({warm.port(), silent.port()});
        silent.SetFault(Fault::Silent);
        Start(300);
        ASSERT_TRUE(WaitForPolls(1));
        form->StringGrid1->RepaintNow();
    }

    ScriptedAgent warm{NewThermometer(4, "Meleg")};   // 21.0, 22.0, 23.0, 24.0
    ScriptedAgent silent{NewThermometer(2, "Csendes")};
};

} // namespace

TEST_F(AlarmGrid, ValuesOutOfBoundsShowTheAlarmColours)
{
    StartPolling("1;1;;20\r\n1;2;30;\r\n1;3;20;25\r\n2;1;;0\r\n");
    StringGrid& grid = *form->StringGrid1;
    const struct {
        int column;
        int row;
        CellColours colours;
    } cells[] = {
        {2, 1, High},   {4, 1, Low},   {6, 1, Normal},   {8, 1, Normal},    {1, 1, Normal},
        {0, 1, Normal}, {13, 1, Normal}, {3, 2, Failure}, {13, 2, Failure},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " row " << c.row);
        EXPECT_EQ(grid.ColoursOf(c.column, c.row), c.colours);
        EXPECT_EQ(PaintedBackground(grid, c.column, c.row), c.colours.background);
    }
    EXPECT_NE(High, Failure);
    EXPECT_NE(Low, Failure);
    // The row's texts are those of any reading row.
    EXPECT_EQ(Row(1)[2], "21 C\xB0");
    EXPECT_EQ(Row(1)[13], " OK ");
}

TEST_F(AlarmGrid, WithoutTheFileNothingIsMarked)
{
    StartPolling(nullptr);
    EXPECT_FALSE(form->Alarms().Enabled());
    for (int column = 0; column < GridColumns; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(form->StringGrid1->ColoursOf(column, 1), Normal);
        EXPECT_EQ(PaintedBackground(*form->StringGrid1, column, 1), Normal.background);
    }
}

TEST_F(AlarmGrid, TheDialogWritesTheFileAndTheNewLimitsTakeEffect)
{
    StartPolling(nullptr);
    EXPECT_EQ(form->Riasztsihatrok1->text().remove(u'&'), QStringLiteral("Riasztási határok…"));
    form->Riasztsihatrok1->trigger();
    LimitsDialog* dialog = form->Limits();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal()) << "polling goes on while it is open";
    QTableWidget* table = dialog->Table();
    EXPECT_EQ(table->rowCount(), 0);

    // A bad row is not saved.
    table->setRowCount(2);
    const char* rows[2][4] = {{"1", "1", "", "20,5"}, {"1", "9", "", "1"}};
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column)
            table->setItem(row, column, new QTableWidgetItem(QString::fromUtf8(rows[row][column])));
    }
    EXPECT_FALSE(dialog->Save());
    EXPECT_EQ(dialog->Problem(), QStringLiteral("Hibás sor: 2. Nincs mentve."));
    EXPECT_FALSE(QFile::exists(dir.filePath("riasztas.ini")));
    EXPECT_FALSE(form->Alarms().Enabled());

    table->removeRow(1);
    ASSERT_TRUE(dialog->Save());
    EXPECT_EQ(ReadBytes(dir.filePath("riasztas.ini")), "1;1;;20.5\r\n");
    EXPECT_TRUE(form->Alarms().Enabled());
    const int polls = pollsEnded;
    ASSERT_TRUE(WaitForPolls(polls + 1));
    form->StringGrid1->RepaintNow();
    EXPECT_EQ(form->StringGrid1->ColoursOf(2, 1), High);

    // Opened again, it shows the file as it is.
    dialog->hide();
    form->Riasztsihatrok1->trigger();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("20.5"));
}

// The dialog saves in one step into a working folder named in ISO-8859-2
// ("Mérés"), keeps no temporary file behind, and reads the file back there.
TEST(LimitsDialogFolder, SavesWholeIntoAFolderNamedInAnotherEncoding)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const PathBytes folder = PathBytes(base.path()).Join(QByteArray("M\xE9r\xE9s"));
    ASSERT_EQ(::mkdir(folder.CStr(), 0755), 0);
    const PathBytes file = folder.JoinText(QStringLiteral("riasztas.ini"));
    {
        LimitsDialog dialog(folder);
        QTableWidget* table = dialog.Table();
        table->setRowCount(1);
        const char* row[4] = {"2", "3", "-5", "30,5"};
        for (int column = 0; column < 4; ++column)
            table->setItem(0, column, new QTableWidgetItem(QString::fromUtf8(row[column])));
        ASSERT_TRUE(dialog.Save()) << dialog.Problem().toStdString();
    }
    std::ifstream in(file.CStr(), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "2;3;-5;30.5\r\n");
    DIR* listing = ::opendir(folder.CStr());
    ASSERT_NE(listing, nullptr);
    int entries = 0;
    while (const dirent* entry = ::readdir(listing))
        entries += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
    ::closedir(listing);
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";

    LimitsDialog again(folder);
    ASSERT_EQ(again.Table()->rowCount(), 1);
    EXPECT_EQ(again.Table()->item(0, 3)->text(), QStringLiteral("30.5"));
}
