// The alarm colours as the window paints them, and the limits dialog: what
// it writes, what it refuses, and that saved limits take effect at once.
#include "app/alarm_tray.h"
#include "app/limits_delegate.h"
#include "app/limits_dialog.h"
#include "display/cell_painter.h"
#include "display/status_grid.h"
#include "tests/app/started_window.h"
#include "tests/support/scripted_agent.h"
#include "support/test_files.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QUrl>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// The colour of the grid's pixels in a cell's left part, clear of its text.
QColor PaintedBackground(StatusGrid& grid, int column, int row)
{
    // The offscreen screen is narrower than the grid: scrolled to the cell.
    grid.horizontalScrollBar()->setValue(StatusGrid::cellRect(column, row).left());
    const QImage image = grid.viewport()->grab().toImage();
    const QRect cell = grid.shownCellRect(column, row);
    return image.pixelColor(cell.left() + 2, cell.bottom() - 2);
}

class LimitsWindow : public ::testing::Test {
protected:
    void startPolling(const char* limits)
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
        silent.setFault(Fault::Silent);
        program = std::make_unique<StartedWindow>(dir.path());
        program->monitor.setReceiveTimeout(200);
        program->monitor.setTickInterval(20);
        polls = std::make_unique<QSignalSpy>(&program->monitor, &Monitor::pollFinished);
        ASSERT_TRUE(program->start());
        ASSERT_TRUE(waitForPolls(1));
    }

    bool waitForPolls(int count) { return QTest::qWaitFor([&] { return polls->count() >= count; }, 10000); }
    StatusGrid& grid() { return *program->window.grid(); }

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
    startPolling("1;1;;20\r\n1;2;30;\r\n1;3;20;25\r\n2;1;;0\r\n");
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
        EXPECT_EQ(grid().coloursOf(c.column, c.row), c.colours);
        EXPECT_EQ(PaintedBackground(grid(), c.column, c.row), c.colours.background);
    }
}

TEST_F(LimitsWindow, TheDialogWritesTheFileAndTheNewLimitsTakeEffect)
{
    startPolling(nullptr);
    MainWindow& window = program->window;
    EXPECT_EQ(window.limitsAction()->text().remove(u'&'), QStringLiteral("Riasztási határok…"));
    window.limitsAction()->trigger();
    LimitsDialog* dialog = window.limitsDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal()) << "polling goes on while it is open";
    QTableWidget* table = dialog->table();
    EXPECT_EQ(table->rowCount(), 0);

    // A bad row is not saved.
    table->setRowCount(2);
    const char* rows[2][4] = {{"1", "1", "", "20,5"}, {"1", "9", "", "1"}};
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column)
            table->setItem(row, column, new QTableWidgetItem(QString::fromUtf8(rows[row][column])));
    }
    EXPECT_FALSE(dialog->save());
    EXPECT_EQ(dialog->problem(),
              QStringLiteral("Nincs mentve, hibás:\n2. sor: a szenzor nem 0 és 6 közötti szám."));
    EXPECT_FALSE(QFile::exists(dir.filePath("riasztas.ini")));
    EXPECT_FALSE(program->monitor.alarmsEnabled());

    table->removeRow(1);
    ASSERT_TRUE(dialog->save());
    EXPECT_EQ(ReadFile(dir.filePath("riasztas.ini")), "1;1;;20.5\r\n");
    EXPECT_TRUE(program->monitor.alarmsEnabled());
    ASSERT_TRUE(waitForPolls(polls->count() + 1));
    EXPECT_EQ(grid().coloursOf(2, 1), High);
    EXPECT_EQ(PaintedBackground(grid(), 2, 1), High.background);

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
    const PathBytes folder = PathBytes(base.path()).join(QByteArray("M\xE9r\xE9s"));
    ASSERT_EQ(::mkdir(folder.cStr(), 0755), 0);
    const PathBytes file = folder.joinText(QStringLiteral("riasztas.ini"));
    {
        LimitsDialog dialog(folder);
        QTableWidget* table = dialog.table();
        table->setRowCount(1);
        const char* row[4] = {"2", "3", "-5", "30,5"};
        for (int column = 0; column < 4; ++column)
            table->setItem(0, column, new QTableWidgetItem(QString::fromUtf8(row[column])));
        ASSERT_TRUE(dialog.save()) << dialog.problem().toStdString();
    }
    std::ifstream in(file.cStr(), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "2;3;-5;30.5\r\n");
    DIR* listing = ::opendir(folder.cStr());
    ASSERT_NE(listing, nullptr);
    int entries = 0;
    while (const dirent* entry = ::readdir(listing))
        entries += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
    ::closedir(listing);
    EXPECT_EQ(entries, 1) << "a temporary file was left behind";

    LimitsDialog again(folder);
    ASSERT_EQ(again.table()->rowCount(), 1);
    EXPECT_EQ(again.table()->item(0, 3)->text(), QStringLiteral("30.5"));
}

namespace {

QPushButton* ButtonOf(QWidget& parent, const QString& text)
{
    for (QPushButton* button : parent.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// A key pressed where the keyboard is now, as a person types.
void Type(Qt::Key key, const QString& text = QString())
{
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    if (text.isEmpty())
        QTest::keyClick(focus, key);
    else
        QTest::keyClicks(focus, text);
}

} // namespace

// "Új sor" clicked with the mouse, then "1 Tab 2 Tab Tab 27 Return" typed:
// the row is the first device's second sensor at most 27 °C, and Return
// saved it and closed the dialog.
TEST_F(LimitsWindow, TheRowTypedAfterNewRowIsSavedByReturn)
{
    startPolling(nullptr);
    MainWindow& window = program->window;
    window.limitsAction()->trigger();
    LimitsDialog* dialog = window.limitsDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }, 5000));
    QTableWidget* table = dialog->table();
    EXPECT_EQ(table->horizontalHeaderItem(LimitsDialog::SensorColumn)->text(), QStringLiteral("Szenzor"));

    QTest::mouseClick(ButtonOf(*dialog, QStringLiteral("Új sor")), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_EQ(table->currentColumn(), int(LimitsDialog::DeviceColumn));
    EXPECT_TRUE(table->hasFocus()) << "the keyboard is in the new row, not on the button";

    Type(Qt::Key_1, QStringLiteral("1"));
    Type(Qt::Key_Tab);
    Type(Qt::Key_2, QStringLiteral("2"));
    Type(Qt::Key_Tab);
    Type(Qt::Key_Tab);
    Type(Qt::Key_2, QStringLiteral("27"));
    // The shown texts say what the numbers mean, with the unit.
    const auto* delegate = static_cast<LimitsDelegate*>(table->itemDelegate());
    EXPECT_EQ(delegate->shown(table->model()->index(0, LimitsDialog::DeviceColumn)),
              QStringLiteral("1 – 127.0.0.1 (Meleg)"));
    EXPECT_EQ(delegate->shown(table->model()->index(0, LimitsDialog::SensorColumn)),
              QStringLiteral("2 – Meleg 2 (°C)"));
    Type(Qt::Key_Return);

    EXPECT_EQ(dialog->problem(), QString());
    EXPECT_EQ(ReadFile(dir.filePath("riasztas.ini")), "1;2;;27\r\n");
    EXPECT_FALSE(dialog->isVisible()) << "saved and closed";
    EXPECT_TRUE(program->monitor.alarmsEnabled());
}

// A bad row saves nothing; the bad rows are highlighted with their reasons: a device that is not configured, a
// sensor the model does not have, a warning outside the critical range.
TEST_F(LimitsWindow, BadRowsAreHighlightedWithTheirReasonsAndNothingIsSaved)
{
    startPolling(nullptr);
    MainWindow& window = program->window;
    window.limitsAction()->trigger();
    LimitsDialog* dialog = window.limitsDialog();
    QTableWidget* table = dialog->table();
    const char* rows[][6] = {
        {"1", "1", "", "30", "", "25"},
        {"1", "5", "", "30", "", ""},
        {"3", "1", "", "30", "", ""},
        {"1", "2", "10", "30", "5", ""},
        {"2", "0", "", "", "", ""},
    };
    for (const auto& row : rows) {
        dialog->addEmptyRow();
        for (int column = 0; column < 6; ++column)
            table->item(table->rowCount() - 1, column)->setText(QString::fromUtf8(row[column]));
    }
    dialog->defaultReminder()->setText(QStringLiteral("10 perc"));
    EXPECT_FALSE(dialog->save());
    EXPECT_FALSE(QFile::exists(dir.filePath("riasztas.ini")));
    EXPECT_EQ(dialog->badRows(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(dialog->problem(),
              QStringLiteral("Nincs mentve, hibás:\n"
                             "2. sor: a Dravon5-4 típusú eszköznek nincs 5. szenzora.\n"
                             "3. sor: ilyen eszköz (3.) nincs az ip.ini fájlban.\n"
                             "4. sor: a figyelmeztetés határa a riasztás határain kívül esik.\n"
                             "Az emlékeztető alapértéke nem szám (lekérdezések) vagy s, m, h végű idő."));
    EXPECT_EQ(table->item(1, 0)->background().color(), QColor(255, 205, 205));
    EXPECT_EQ(table->item(1, 3)->toolTip(), QStringLiteral("a Dravon5-4 típusú eszköznek nincs 5. szenzora"));
    EXPECT_EQ(table->item(0, 0)->background().style(), Qt::NoBrush);

    // Put right, the rows save with the defaults.
    table->removeRow(3);
    table->removeRow(2);
    table->removeRow(1);
    dialog->defaultReminder()->setText(QStringLiteral("10m"));
    dialog->defaultSilence()->setText(QStringLiteral("3"));
    ASSERT_TRUE(dialog->save()) << dialog->problem().toStdString();
    EXPECT_EQ(ReadFile(dir.filePath("riasztas.ini")), "emlekezteto=10m\r\ncsend=3\r\n1;1;;30;;25\r\n2;0;;\r\n");
    EXPECT_EQ(table->item(0, 0)->background().style(), Qt::NoBrush);
}

// A limit on a sensor the device does not have is refused once its model is
// known: one line of warning, and it never fires.
TEST_F(LimitsWindow, ALimitOnAMissingSensorIsToldOnceTheModelIsKnown)
{
    startPolling("1;5;;0\r\n1;1;;20\r\n");
    ASSERT_TRUE(waitForPolls(2));
    const QString told = QStringLiteral("A riasztas.ini fájl 1. sora hibás: a Dravon5-4 típusú 1. eszköznek nincs "
                                        "5. szenzora, ezt a riasztási határt a program nem figyeli!");
    int boxes = 0;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->text() == told)
            ++boxes;
    }
    EXPECT_EQ(boxes, 1);
    const std::vector<AlarmChange> problems = program->monitor.alarmProblems();
    ASSERT_EQ(problems.size(), 2u) << "the first sensor above its bound, the silent device";
    EXPECT_EQ(problems[0].sensor, 1);
}

// "Riasztások nyugtázása" is there while an alarm is not acknowledged; chosen,
// it marks every problem of the moment, which the tray's tooltip shows.
TEST_F(LimitsWindow, TheWindowAcknowledgesTheAlarmsOfTheMoment)
{
    startPolling("emlekezteto=1\r\n1;1;;20\r\n");
    MainWindow& window = program->window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.acknowledgeAction()->isEnabled(); }, 10000));
    window.acknowledgeAction()->trigger();
    EXPECT_FALSE(window.acknowledgeAction()->isEnabled());
    const std::vector<AlarmChange> problems = program->monitor.alarmProblems();
    ASSERT_EQ(problems.size(), 2u) << "the first sensor above its bound, the silent device";
    for (const AlarmChange& problem : problems)
        EXPECT_TRUE(problem.acknowledged);
    EXPECT_EQ(AlarmTray::toolTipOf(problems).toStdString(),
              "Dravon5 checker\nMeleg, Meleg 1: 21 C°, túl magas – nyugtázva\n127.0.0.1: nem válaszol – nyugtázva");
    EXPECT_EQ(AlarmTray::worstOf(problems), AlarmTray::Worst::OutOfBounds);

    // No reminder comes once acknowledged, though one is due at every poll.
    QSignalSpy changes(&program->monitor, &Monitor::alarmChanged);
    ASSERT_TRUE(waitForPolls(polls->count() + 2));
    EXPECT_EQ(changes.count(), 0);
}

// The tray's menu: the window, the status page where one is served, the
// acknowledgement and the end of the program, in that order.
TEST(AlarmTrayMenu, ShowsTheWindowOpensThePageAcknowledgesAndQuits)
{
    AlarmTray tray;
    QStringList texts;
    for (const QAction* action : tray.menu()->actions())
        texts << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(texts, (QStringList{"Ablak megjelenítése", "Állapotlap megnyitása", "—", "Riasztások nyugtázása", "—",
                                  "Kilépés"}));
    QAction* page = tray.menu()->actions()[1];
    EXPECT_FALSE(page->isEnabled()) << "no page is served";
    tray.setStatusPageUrl(QUrl(QStringLiteral("https://127.0.0.1:9464/")));
    EXPECT_TRUE(page->isEnabled());

    QSignalSpy shown(&tray, &AlarmTray::activated);
    QSignalSpy quit(&tray, &AlarmTray::quitRequested);
    tray.menu()->actions()[0]->trigger();
    tray.menu()->actions().last()->trigger();
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(quit.count(), 1);
}

// Every heading and what every cell shows read whole: a long device name
// widens its column (and the dialog), and the two-word headings take two
// lines instead of being cut ("gyelmeztetés al").
TEST(LimitsDialogLayout, HeadingsAndCellsFitTheirColumns)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const PathBytes folder(base.path());
    {
        std::ofstream out(folder.joinText(QStringLiteral("riasztas.ini")).cStr(), std::ios::binary);
        out << "1;1;-5;30,5;0;25;3;10m\r\n2;2;;40\r\n";
    }
    LimitChoice szerver{0, QStringLiteral("10.20.30.40"), QStringLiteral("Szerverterem-1 a pince végén, 3. rack"),
                        QStringLiteral("Dravon5-2"),
                        {{1, QStringLiteral("Bejövő levegő a hűtőből"), SensorKind::Temperature},
                         {2, QStringLiteral("Kimenő levegő"), SensorKind::Temperature}}};
    LimitChoice labor{1, QStringLiteral("labor-homero.example.hu"), QStringLiteral("Labor"),
                      QStringLiteral("Dravon5-2"),
                      {{1, QStringLiteral("Asztal"), SensorKind::Temperature},
                       {2, QStringLiteral("Ablak melletti fal"), SensorKind::Temperature}}};
    LimitsDialog dialog(folder, {szerver, labor});
    dialog.show();
    QApplication::processEvents();
    QTableWidget* table = dialog.table();
    ASSERT_EQ(table->rowCount(), 2);
    const auto* delegate = static_cast<LimitsDelegate*>(table->itemDelegate());
    const QFontMetrics cells(table->font());
    const QFontMetrics headings(table->horizontalHeader()->font());
    for (int column = 0; column < LimitsDialog::Columns; ++column) {
        SCOPED_TRACE(column);
        const int width = table->columnWidth(column);
        for (const QString& line : table->horizontalHeaderItem(column)->text().split(u'\n'))
            EXPECT_LE(headings.horizontalAdvance(line), width) << line.toStdString();
        for (int row = 0; row < table->rowCount(); ++row) {
            const QString shown = delegate->shown(table->model()->index(row, column));
            EXPECT_LE(cells.horizontalAdvance(shown), width) << shown.toStdString();
        }
    }
    EXPECT_EQ(table->horizontalHeaderItem(LimitsDialog::WarningLowColumn)->text(),
              QStringLiteral("Figyelmeztetés\nalul"));
    EXPECT_GE(table->horizontalHeader()->height(), 2 * headings.lineSpacing()) << "both heading lines show";
}
