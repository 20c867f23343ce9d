// The alarm colours as the window paints them, and the limits dialog: what
// it writes, what it refuses, and that saved limits take effect at once.
#include "app/limits_dialog.h"
#include "display/cell_painter.h"
#include "display/status_grid.h"
#include "tests/app/started_window.h"
#include "tests/reliability/scripted_agent.h"

#include <QAction>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colour of the grid's pixels in a cell's left part, clear of its text.
QColor PaintedBackground(StatusGrid& grid, int column, int row)
{
    // The offscreen screen is narrower than the grid: scrolled to the cell.
    grid.horizontalScrollBar()->setValue(StatusGrid::CellRect(column, row).left());
    const QImage image = grid.viewport()->grab().toImage();
    const QRect cell = grid.ShownCellRect(column, row);
    return image.pixelColor(cell.left() + 2, cell.bottom() - 2);
}

class LimitsWindow : public ::testing::Test {
protected:
    void StartPolling(const char* limits)
    {
        ASSERT_TRUE(dir.isValid());
        // The window's notices go to a bus that is not there, never to the
        // desktop of whoever runs the tests.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QFile::encodeName("unix:path=" + dir.filePath("no-bus")));
        if (limits)
            WriteFile(dir.filePath("riasztas.ini"), limits);
        WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(warm.port()) +
                                              "\r\n127.0.0.1;public;" + QByteArray::number(silent.port()) + "\r\n");
        WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
        WriteFile(dir.filePath("config.ini"), "1\r\n");
        silent.SetFault(Fault::Silent);
        program = std::make_unique<StartedWindow>(dir.path());
        program->monitor.setReceiveTimeout(200);
        program->monitor.setTickInterval(20);
        polls = std::make_unique<QSignalSpy>(&program->monitor, &Monitor::pollFinished);
        ASSERT_TRUE(program->Start());
        ASSERT_TRUE(WaitForPolls(1));
    }

    bool WaitForPolls(int count) { return QTest::qWaitFor([&] { return polls->count() >= count; }, 10000); }
    StatusGrid& Grid() { return *program->window.grid(); }

    QTemporaryDir dir;
    ScriptedAgent warm{NewThermometer(4, "Meleg")};   // 21.0, 22.0, 23.0, 24.0
    ScriptedAgent silent{NewThermometer(2, "Csendes")};
    std::unique_ptr<StartedWindow> program;
    std::unique_ptr<QSignalSpy> polls;
};

const CellColours Normal{QColor(255, 255, 255), QColor(0, 0, 0)};
const CellColours High{QColor(176, 0, 32), QColor(255, 255, 255)};
const CellColours Low{QColor(0, 64, 160), QColor(255, 255, 255)};
const CellColours Failure{QColor(192, 192, 192), QColor(255, 0, 0)};

} // namespace

TEST_F(LimitsWindow, ValuesOutOfBoundsArePaintedInTheAlarmColours)
{
    StartPolling("1;1;;20\r\n1;2;30;\r\n1;3;20;25\r\n2;1;;0\r\n");
    const struct {
        int column;
        int row;
        CellColours colours;
    } cells[] = {
        {2, 1, High},   {4, 1, Low},     {6, 1, Normal},   {8, 1, Normal},    {1, 1, Normal},
        {0, 1, Normal}, {13, 1, Normal}, {3, 2, Failure}, {13, 2, Failure},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " row " << c.row);
        EXPECT_EQ(Grid().ColoursOf(c.column, c.row), c.colours);
        EXPECT_EQ(PaintedBackground(Grid(), c.column, c.row), c.colours.background);
    }
}

TEST_F(LimitsWindow, TheDialogWritesTheFileAndTheNewLimitsTakeEffect)
{
    StartPolling(nullptr);
    MainWindow& window = program->window;
    EXPECT_EQ(window.limitsAction()->text().remove(u'&'), QStringLiteral("Riasztási határok…"));
    window.limitsAction()->trigger();
    LimitsDialog* dialog = window.limitsDialog();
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
    EXPECT_FALSE(program->monitor.alarmsEnabled());

    table->removeRow(1);
    ASSERT_TRUE(dialog->Save());
    EXPECT_EQ(ReadBytes(dir.filePath("riasztas.ini")), "1;1;;20.5\r\n");
    EXPECT_TRUE(program->monitor.alarmsEnabled());
    ASSERT_TRUE(WaitForPolls(polls->count() + 1));
    EXPECT_EQ(Grid().ColoursOf(2, 1), High);
    EXPECT_EQ(PaintedBackground(Grid(), 2, 1), High.background);

    // Opened again, it shows the file as it is.
    dialog->hide();
    window.limitsAction()->trigger();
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
