// The real main window with more devices than the grid's ten rows: every
// device has a row that can be scrolled into view, the heading row stays
// in place, and on a screen too small for the window every column can
// still be reached.
#include "app/main_window.h"
#include "display/status_grid.h"
#include "monitor/monitor.h"
#include "started_window.h"
#include "support/loopback_udp.h"
#include "support/rerun_test.h"
#include "support/snmp_sim.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

const QColor Teal(0, 128, 128);
const QColor Silver(192, 192, 192);
const QColor Red(255, 0, 0);
const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);

// The window on a start folder of its own, polling every second.
struct GridWindow {
    explicit GridWindow(const QByteArray& devices)
    {
        EXPECT_TRUE(dir.isValid());
        WriteFile(dir.filePath("ip.ini"), devices);
        WriteFile(dir.filePath("caption.ini"), "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n");
        WriteFile(dir.filePath("config.ini"), "1\r\n");
        QDir(dir.path()).mkdir("Adatok");
        program = std::make_unique<StartedWindow>(dir.path());
        QObject::connect(&program->monitor, &Monitor::pollFinished, [this] { ++polls; });
        program->monitor.setReceiveTimeout(500);
        EXPECT_TRUE(program->start());
        QApplication::processEvents();
    }

    MainWindow& window() { return program->window; }
    StatusGrid& grid() { return *program->window.grid(); }

    bool firstPollEnds() { return QTest::qWaitFor([&] { return polls > 0; }, 20000); }

    // One notch of the mouse wheel over the grid, downwards.
    void wheelDown()
    {
        const QPointF at(50, 60);
        QWheelEvent wheel(at, grid().viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid().viewport(), &wheel);
        QApplication::processEvents();
    }

    QImage shown() { return grid().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The colour filling a shown cell away from its text.
    QColor background(const QImage& image, int column, int row)
    {
        const QRect r = grid().shownCellRect(column, row);
        return image.pixelColor(r.right() - 1, r.bottom() - 1);
    }

    bool shows(const QImage& image, int column, int row, const QColor& colour)
    {
        const QRect r = grid().shownCellRect(column, row).intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    }

    // The cell is shown whole inside the grid's viewport.
    bool whollyShown(int column, int row)
    {
        const QRect r = grid().shownCellRect(column, row);
        return !r.isEmpty() && grid().viewport()->rect().contains(r);
    }

    QTemporaryDir dir;
    std::unique_ptr<StartedWindow> program;
    int polls = 0;
};

} // namespace

TEST(GridWindow, TheTwelfthOfTwelveDevicesScrollsIntoViewWithItsFailureColoursOnA1280x1024Screen)
{
    if (RerunOnOffscreenScreen(1280, 1024))
        return;
    SnmpSim sim;
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    const char* const answering[] = {"d2-new", "d4-new", "d6-new", "rh-new", "d2-old", "d4-old",
                                     "d6-old", "rh-old", "d2-new", "d4-new", "d6-new"};
    QByteArray devices;
    for (const char* community : answering)
        devices += QByteArray("127.0.0.1;") + community + ";" + QByteArray::number(sim.port()) + "\r\n";
    devices += "127.0.0.1;public;" + QByteArray::number(ClosedPort()) + "\r\n";
    GridWindow w(devices);

    // The window is inside the screen, as wide as the screen.
    EXPECT_EQ(w.window().frameGeometry(), QRect(0, 282, 1280, 459));
    EXPECT_EQ(w.grid().rowCount(), 13);
    ASSERT_TRUE(w.firstPollEnds());
    EXPECT_EQ(w.grid().cell(13, 11), Text(" OK "));
    EXPECT_EQ(w.grid().cell(13, 12), Text(" Hiba! "));

    // Made smaller still, the window shows a few rows; the wheel brings the
    // twelfth device into view below the heading row, which stays.
    w.window().resize(1000, 200);
    QApplication::processEvents();
    ASSERT_TRUE(w.grid().verticalScrollBar()->isVisible());
    EXPECT_FALSE(w.whollyShown(0, 12));
    for (int notch = 0; notch < 10 && !w.whollyShown(0, 12); ++notch)
        w.wheelDown();
    ASSERT_TRUE(w.whollyShown(0, 12));
    EXPECT_EQ(w.grid().shownCellRect(0, 0).top(), 0);
    EXPECT_TRUE(w.grid().shownCellRect(0, 1).isEmpty()) << "the first devices moved up under the heading";

    QImage image = w.shown();
    EXPECT_EQ(w.background(image, 0, 0), Teal);
    EXPECT_EQ(w.background(image, 0, 12), Silver);
    EXPECT_TRUE(w.shows(image, 0, 12, Red));
    EXPECT_EQ(w.background(image, 0, 11), White);
    EXPECT_TRUE(w.shows(image, 0, 11, Black));

    // The status column, beyond the screen's width, is reached by the
    // horizontal scroll bar.
    ASSERT_TRUE(w.grid().horizontalScrollBar()->isVisible());
    EXPECT_FALSE(w.whollyShown(13, 12));
    w.grid().horizontalScrollBar()->setValue(w.grid().horizontalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_TRUE(w.whollyShown(13, 12));
    image = w.shown();
    EXPECT_EQ(w.background(image, 13, 12), Silver);
    EXPECT_TRUE(w.shows(image, 13, 12, Red));
    EXPECT_EQ(w.background(image, 13, 0), Teal);
}

TEST(GridWindow, TwentyDevicesEachHaveARowBelowAHeadingThatStays)
{
    if (RerunOnOffscreenScreen(1920, 1080))
        return;
    QByteArray devices;
    for (int i = 0; i < 20; ++i)
        devices += "127.0.0.1;public;" + QByteArray::number(ClosedPort()) + "\r\n";
    GridWindow w(devices);

    // The window keeps its size and the grid fills it; as many device rows
    // as its height holds fit (twelve at least, as in the designed grid)
    // and the rest are scrolled to.
    EXPECT_EQ(w.window().frameGeometry(), QRect(191, 310, 1537, 459));
    EXPECT_EQ(w.grid().geometry(), w.window().centralWidget()->rect());
    EXPECT_EQ(w.grid().rowCount(), 21);
    ASSERT_TRUE(w.firstPollEnds());
    EXPECT_EQ(w.grid().cell(13, 20), Text(" Hiba! "));
    EXPECT_TRUE(w.grid().verticalScrollBar()->isVisible());
    EXPECT_FALSE(w.grid().horizontalScrollBar()->isVisible());
    const int fitting = (w.grid().viewport()->height() + StatusGrid::LineWidth) /
                            (StatusGrid::RowHeight + StatusGrid::LineWidth) - 1;
    ASSERT_GE(fitting, 12);
    ASSERT_LT(fitting, 20);
    EXPECT_TRUE(w.whollyShown(13, fitting));
    EXPECT_FALSE(w.whollyShown(0, fitting + 1));

    // A click on a cell selects and focuses nothing; the wheel scrolls.
    QTest::mouseClick(w.grid().viewport(), Qt::LeftButton, {}, w.grid().shownCellRect(3, 2).center());
    EXPECT_FALSE(w.grid().hasFocus());
    EXPECT_FALSE(w.grid().viewport()->hasFocus());
    for (int notch = 0; notch < 10 && !w.whollyShown(0, 20); ++notch)
        w.wheelDown();
    ASSERT_TRUE(w.whollyShown(0, 20));
    const int first = 21 - fitting;
    EXPECT_EQ(w.grid().firstShownRow(), first);
    EXPECT_TRUE(w.whollyShown(0, first));
    EXPECT_TRUE(w.grid().shownCellRect(0, first - 1).isEmpty());
    EXPECT_EQ(w.grid().shownCellRect(0, 0).top(), 0);

    const QImage image = w.shown();
    EXPECT_EQ(w.background(image, 5, 0), Teal);
    EXPECT_TRUE(w.shows(image, 5, 0, White));
    for (int row : {first, 15, 20}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(w.background(image, 5, row), Silver);
        EXPECT_TRUE(w.shows(image, 5, row, Red));
    }
}

// The grid has ten rows however few devices there are; the rows below the
// devices show nothing, before and after a poll.
TEST(GridWindow, RowsBelowTheDevicesStayBlank)
{
    if (RerunOnOffscreenScreen(1920, 1080))
        return;
    QByteArray devices;
    for (int i = 0; i < 3; ++i)
        devices += "127.0.0.1;public;" + QByteArray::number(ClosedPort()) + "\r\n";
    GridWindow w(devices);
    EXPECT_EQ(w.grid().rowCount(), 10);
    ASSERT_TRUE(w.firstPollEnds());

    const QImage image = w.shown();
    for (int column : {0, 7, 13}) {
        SCOPED_TRACE(column);
        for (int row = 1; row <= 3; ++row) {
            EXPECT_EQ(w.background(image, column, row), Silver) << row;
            EXPECT_TRUE(w.shows(image, column, row, Red)) << row;
        }
        for (int row = 4; row < 10; ++row) {
            EXPECT_EQ(w.background(image, column, row), White) << row;
            EXPECT_FALSE(w.shows(image, column, row, Black)) << row;
            EXPECT_FALSE(w.shows(image, column, row, Red)) << row;
            EXPECT_EQ(w.grid().cell(column, row), Text()) << row;
        }
    }
}
