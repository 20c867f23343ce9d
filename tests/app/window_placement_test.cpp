/*
 * Runs a table of screens through the placement of the main window, which is centred on the whole
 * screen, then moved and cut to lie inside the free area. With no free area reported the screen
 * takes its place, and with no screen the window keeps its size at the origin.
 */
#include "app/main_window.h"
#include "app/window_placement.h"

#include <gtest/gtest.h>

TEST(WindowPlacement, CentredWhereItFitsCutToTheFreeAreaWhereItDoesNot)
{
    struct Case {
        const char* name;
        QRect screen;
        QRect available;
        QRect window;
    };
    const QSize designed(MainWindow::OuterWidth, MainWindow::OuterHeight);
    // At 1920x1080 the left edge is (1920 - 1537) / 2 = 191. Beside the narrow dock centring gives
    // 4, which lies under the dock, so the window moves to 6 and still ends at 1543 of 1545.
    const Case cases[] = {
        {"1920x1080", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {191, 310, 1537, 459}},
        {"exactly the window's size", {0, 0, 1537, 459}, {0, 0, 1537, 459}, {0, 0, 1537, 459}},
        {"one pixel of room: the half truncates", {0, 0, 1538, 460}, {0, 0, 1538, 460}, {0, 0, 1537, 459}},
        {"panel at the bottom: centred on the whole screen as before", {0, 0, 1600, 900}, {0, 0, 1600, 860},
         {31, 220, 1537, 459}},
        {"1280x1024: cut to the width, height centred as before", {0, 0, 1280, 1024}, {0, 0, 1280, 1024},
         {0, 282, 1280, 459}},
        {"1024x768", {0, 0, 1024, 768}, {0, 0, 1024, 768}, {0, 154, 1024, 459}},
        {"1280x1024 with a panel on the left", {0, 0, 1280, 1024}, {64, 0, 1216, 1024}, {64, 282, 1216, 459}},
        {"fits beside a narrow dock, moved out from under it", {0, 0, 1545, 900}, {6, 0, 1539, 900},
         {6, 220, 1537, 459}},
        {"just too narrow beside a dock", {0, 0, 1540, 900}, {10, 0, 1530, 900}, {10, 220, 1530, 459}},
        {"too small both ways", {0, 0, 800, 400}, {0, 24, 800, 376}, {0, 24, 800, 376}},
        {"a primary screen right of another", {1920, 0, 1920, 1080}, {1920, 0, 1920, 1080},
         {2111, 310, 1537, 459}},
        {"no free area reported", {0, 0, 1280, 1024}, {}, {0, 282, 1280, 459}},
        {"no screen", {}, {}, {0, 0, 1537, 459}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = MainWindowPlacement(c.screen, c.available, designed);
        EXPECT_EQ(placed, c.window);
        // An empty rectangle contains nothing, so the check would fail for the cases without a
        // free area.
        if (!c.available.isEmpty()) {
            EXPECT_TRUE(c.available.contains(placed));
        }
    }
}
