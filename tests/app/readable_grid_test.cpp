// The grid read by a person: a cell's tooltip holds its whole text and which
// device the row is and how it fares; a silent device's row names its host;
// a device that is no thermometer says so; the columns are dragged wider in
// the heading row and keep their widths across a restart.
#include "app/main_window.h"
#include "display/column_width_settings.h"
#include "display/status_grid.h"
#include "monitor/monitor.h"
#include "started_window.h"
#include "support/rerun_test.h"
#include "tests/support/scripted_agent.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray DeviceLine(quint16 port)
{
    return "127.0.0.1;public;" + QByteArray::number(port) + "\r\n";
}

// The settings of the user live in a folder of the test's own.
class ConfigHome {
public:
    ConfigHome() : old_(qgetenv("XDG_CONFIG_HOME"))
    {
        EXPECT_TRUE(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", old_); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray old_;
};

// Scrolls the grid sideways until the column is in view (the offscreen
// screen is narrower than the window).
void ShowColumn(StatusGrid& grid, int column)
{
    int left = 0;
    for (int c = 0; c < column; ++c)
        left += grid.widths()[std::size_t(c)] + StatusGrid::LineWidth;
    grid.horizontalScrollBar()->setValue(left);
    ASSERT_FALSE(grid.shownCellRect(column, 0).isEmpty());
}

// The window on a folder of its own, polling the given devices every second.
struct ReadableWindow {
    explicit ReadableWindow(const QByteArray& devices)
    {
        EXPECT_TRUE(dir.isValid());
        WriteFile(dir.filePath("ip.ini"), devices);
        WriteFile(dir.filePath("caption.ini"), "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n");
        WriteFile(dir.filePath("config.ini"), "1\r\n");
        QDir(dir.path()).mkdir("Adatok");
        program = std::make_unique<StartedWindow>(dir.path());
        QObject::connect(&program->monitor, &Monitor::pollFinished, [this] { ++polls; });
        program->monitor.setReceiveTimeout(300);
        EXPECT_TRUE(program->start());
    }

    StatusGrid& grid() { return *program->window.grid(); }
    bool pollEnds() { return QTest::qWaitFor([&] { return polls > 0; }, 20000); }
    QString toolTip(int column, int row)
    {
        ShowColumn(grid(), column);
        return grid().toolTipAt(grid().shownCellRect(column, row).center());
    }

    QTemporaryDir dir;
    std::unique_ptr<StartedWindow> program;
    int polls = 0;
};

void SendMouse(QWidget* target, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Drags the right border of a column in the heading row by dx pixels.
void DragBorder(StatusGrid& grid, int column, int dx)
{
    ShowColumn(grid, column);
    const QRect cell = grid.shownCellRect(column, 0);
    const QPoint from(cell.right() + StatusGrid::LineWidth, cell.center().y());
    SendMouse(grid.viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton);
    SendMouse(grid.viewport(), QEvent::MouseMove, from + QPoint(dx / 2, 0), Qt::LeftButton);
    SendMouse(grid.viewport(), QEvent::MouseMove, from + QPoint(dx, 0), Qt::LeftButton);
    SendMouse(grid.viewport(), QEvent::MouseButtonRelease, from + QPoint(dx, 0), Qt::NoButton);
}

} // namespace

TEST(ReadableGrid, TooltipsNameTheDeviceAndItsStateAndRowsSayWhatTheyAre)
{
    const ConfigHome home;
    ScriptedAgent thermometer{NewThermometer(2, "Szerverterem-1 a pince v\xC3\xA9g\xC3\xA9n")};
    ScriptedAgent router{{{SysNameOid, OctetString("router")},
                          {SysDescrOid, OctetString("Linux router 6.1")},
                          {SysObjectIdOid, ObjectId("1.3.6.1.4.1.8072.3.2.10")}}};
    const quint16 closed = ClosedPort();
    ReadableWindow w(DeviceLine(thermometer.port()) + DeviceLine(closed) + DeviceLine(router.port()));
    EXPECT_EQ(w.toolTip(0, 1), QStringLiteral("ip.ini 1. sor, 127.0.0.1\nmég nincs lekérdezve"))
        << "before the first poll the row names its device";
    ASSERT_TRUE(w.pollEnds());
    StatusGrid& grid = w.grid();

    EXPECT_EQ(w.toolTip(0, 1), QStringLiteral("Szerverterem-1 a pince végén\nip.ini 1. sor, 127.0.0.1\nválaszol "
                                              "(név: „Szerverterem-1 a pince végén”, típus: Dravon5-2)"));
    EXPECT_EQ(w.toolTip(13, 2).split('\n'), QStringList({"Hiba!", "ip.ini 2. sor, 127.0.0.1", "nem válaszol"}));
    EXPECT_EQ(grid.cell(0, 2), "127.0.0.1:" + QByteArray::number(closed))
        << "a silent device has no name: its host is shown, with its port beside others on that host";
    EXPECT_EQ(grid.cell(0, 3), "router");
    EXPECT_EQ(grid.cell(13, 3), "nem h\xF5m\xE9r\xF5");
    EXPECT_EQ(grid.style(13, 3), CellStyles::Normal);
    EXPECT_EQ(w.toolTip(13, 3).split('\n').last(),
              QStringLiteral("válaszol, de nem hőmérő (név: „router”, leírás: „Linux router 6.1”)"));
    EXPECT_EQ(w.toolTip(2, 0), QStringLiteral("2")) << "a heading's tooltip is its text";
    EXPECT_EQ(grid.toolTipAt(QPoint(grid.viewport()->width() - 2, grid.viewport()->height() - 2)), QString())
        << "below the rows there is no cell";

    // The tooltip as Qt shows it when the mouse rests on the cell.
    const QString expected = w.toolTip(0, 1);
    const QPoint at = grid.shownCellRect(0, 1).center();
    QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid.viewport(), &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 2000));
    EXPECT_EQ(QToolTip::text(), expected);
    QToolTip::hideText();
}

TEST(ReadableGrid, DraggedColumnWidthsAreKeptAcrossARestart)
{
    const ConfigHome home;
    const quint16 silent = ClosedPort();
    StatusGrid::ColumnWidths dragged = StatusGrid::defaultWidths();
    {
        ReadableWindow w(DeviceLine(silent));
        StatusGrid& grid = w.grid();
        EXPECT_EQ(grid.widths(), StatusGrid::defaultWidths()) << "no widths kept yet: the designed ones";
        DragBorder(grid, 0, 80);
        DragBorder(grid, 5, -60);
        DragBorder(grid, 13, -1000);
        dragged[0] = 180;
        dragged[5] = 40;
        dragged[13] = StatusGrid::MinColumnWidth;
        EXPECT_EQ(grid.widths(), dragged);
        grid.horizontalScrollBar()->setValue(0);
        EXPECT_EQ(grid.shownCellRect(1, 1).left(), 181) << "the next column moves along";
        // A drag below the heading row moves nothing.
        const QRect cell = grid.shownCellRect(2, 3);
        SendMouse(grid.viewport(), QEvent::MouseButtonPress, QPoint(cell.right() + 1, cell.center().y()),
                  Qt::LeftButton);
        SendMouse(grid.viewport(), QEvent::MouseMove, QPoint(cell.right() + 51, cell.center().y()), Qt::LeftButton);
        SendMouse(grid.viewport(), QEvent::MouseButtonRelease, QPoint(cell.right() + 51, cell.center().y()),
                  Qt::NoButton);
        EXPECT_EQ(grid.widths(), dragged);
    }
    EXPECT_TRUE(QFile::exists(home.path() + "/dravon5-checker/dravon5-checker.conf"));
    ReadableWindow again(DeviceLine(silent));
    EXPECT_EQ(again.grid().widths(), dragged);
}

TEST(ReadableGrid, KeptWidthsThatMakeNoSenseLeaveTheDesignedOnes)
{
    struct WidthsCase {
        const char* name;
        QByteArray file;
    };
    const WidthsCase cases[] = {
        {"thirteen widths", "[grid]\ncolumnWidths=100,100,100,100,100,100,100,100,100,100,100,100,100\n"},
        {"a width that is no number", "[grid]\ncolumnWidths=100,100,100,x,100,100,100,100,100,100,100,100,100,100\n"},
        {"a width of none", "[grid]\ncolumnWidths=100,100,100,0,100,100,100,100,100,100,100,100,100,100\n"},
        {"a width past any screen", "[grid]\ncolumnWidths=100,100,100,99999,100,100,100,100,100,100,100,100,100,100\n"},
        {"garbage", QByteArray("\0\xFF\xFE[grid\n", 8)},
    };
    for (const WidthsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigHome home;
        ASSERT_TRUE(QDir(home.path()).mkpath("dravon5-checker"));
        WriteFile(home.path() + "/dravon5-checker/dravon5-checker.conf", c.file);
        EXPECT_EQ(LoadColumnWidths(), std::nullopt);
    }
}

namespace {

void DoubleClickBorder(StatusGrid& grid, int column)
{
    const QRect cell = grid.shownCellRect(column, 0);
    const QPoint at(cell.right() + StatusGrid::LineWidth, cell.center().y());
    SendMouse(grid.viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton);
    SendMouse(grid.viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
    SendMouse(grid.viewport(), QEvent::MouseButtonDblClick, at, Qt::LeftButton);
    SendMouse(grid.viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Where the heading row's last border is: the right edge of its cells.
int HeadingEnd(const StatusGrid& grid)
{
    return grid.shownCellRect(GridColumns - 1, 0).right() + 1;
}

} // namespace

TEST(ReadableGrid, AWiderWindowWidensTheColumnsAndADoubleClickFitsOneToItsTexts)
{
    if (RerunOnOffscreenScreen(1920, 1080))
        return;
    const ConfigHome home;
    ScriptedAgent thermometer{NewThermometer(2, "Szerverterem-1 a pince v\xC3\xA9g\xC3\xA9n, a 3. rack mellett")};
    QByteArray devices = DeviceLine(thermometer.port());
    for (int i = 0; i < 19; ++i)
        devices += DeviceLine(ClosedPort());
    ReadableWindow w(devices);
    ASSERT_TRUE(w.pollEnds());
    MainWindow& window = w.program->window;
    StatusGrid& grid = w.grid();

    // Widened and made taller: the heading row spans the width, every
    // device has its row, and nothing scrolls.
    window.resize(1900, 700);
    QApplication::processEvents();
    EXPECT_EQ(grid.geometry(), window.centralWidget()->rect());
    EXPECT_FALSE(grid.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(grid.verticalScrollBar()->isVisible());
    const int viewportWidth = grid.viewport()->width();
    EXPECT_GE(HeadingEnd(grid), viewportWidth - StatusGrid::LineWidth);
    EXPECT_LE(HeadingEnd(grid), viewportWidth);
    for (int column = 0; column < GridColumns; ++column) {
        EXPECT_GE(grid.shownWidths()[std::size_t(column)], viewportWidth / GridColumns - 2) << column;
        EXPECT_LE(grid.shownWidths()[std::size_t(column)], viewportWidth / GridColumns) << column;
    }
    EXPECT_FALSE(grid.shownCellRect(0, 20).isEmpty()) << "the twentieth device has its row";
    EXPECT_EQ(grid.widths(), StatusGrid::defaultWidths()) << "sharing the width keeps nothing";

    // The long name needs more than its share: a double click on the first
    // column's border fits the column to it, and the others share the rest.
    const Text name = grid.cell(0, 1);
    ASSERT_GT(grid.widthFor(0, name), grid.shownWidths()[0]);
    DoubleClickBorder(grid, 0);
    EXPECT_EQ(grid.shownWidths()[0], grid.widthFor(0, name));
    EXPECT_EQ(grid.widths()[0], grid.widthFor(0, name));
    EXPECT_GE(HeadingEnd(grid), viewportWidth - StatusGrid::LineWidth);
    EXPECT_LE(HeadingEnd(grid), viewportWidth);
    EXPECT_EQ(LoadColumnWidths(), grid.widths()) << "a fitted width is kept as a dragged one";

    // A dragged width is kept as dragged however wide the window; the
    // columns still at their designed widths share the rest.
    const int before = grid.shownWidths()[5];
    DragBorder(grid, 5, 40);
    EXPECT_EQ(grid.widths()[5], before + 40);
    EXPECT_EQ(grid.shownWidths()[5], before + 40);
    EXPECT_LE(HeadingEnd(grid), viewportWidth);
    EXPECT_GE(HeadingEnd(grid), viewportWidth - StatusGrid::LineWidth);
    window.resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(grid.shownWidths()[5], before + 40);
    EXPECT_EQ(grid.shownWidths()[0], grid.widthFor(0, name));
    EXPECT_EQ(grid.shownWidths()[1], StatusGrid::ColumnWidth) << "never below the designed width";
    EXPECT_TRUE(grid.horizontalScrollBar()->isVisible());
    window.resize(1900, 700);
    QApplication::processEvents();

    // "Nézet → Oszlopszélességek alaphelyzetbe" shares the width again.
    ASSERT_NE(window.resetWidthsAction(), nullptr);
    EXPECT_EQ(window.resetWidthsAction()->text().remove(u'&'), QStringLiteral("Oszlopszélességek alaphelyzetbe"));
    window.resetWidthsAction()->trigger();
    EXPECT_EQ(grid.widths(), StatusGrid::defaultWidths());
    EXPECT_EQ(LoadColumnWidths(), StatusGrid::defaultWidths());
    EXPECT_LE(grid.shownWidths()[0], grid.viewport()->width() / GridColumns);

    // Narrower than the designed widths, the columns keep them and scroll.
    window.resize(900, 400);
    QApplication::processEvents();
    EXPECT_EQ(grid.shownWidths(), StatusGrid::defaultWidths());
    EXPECT_TRUE(grid.horizontalScrollBar()->isVisible());
}
