// The "Nézet" menu and its "Grafikon…" item, from the keyboard.
#include "chart_fixture.h"

#include <QMenu>
#include <QMenuBar>

// Alt+N must open the menu with its first entry already active, which is what lets a single Return
// open the chart. The entries are checked by position beforehand, because the keyboard part relies
// on the chart entry standing at the front.
TEST_F(ChartFixture, AltNOpensNezetWithGrafikonFirstAndEnterOpensTheChart)
{
    start({"d2-old"});
    form->activateWindow();
    // Key presses sent to an inactive window do not reach its menu shortcuts, so the test stops
    // here if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    const auto menus = form->menuBar()->actions();
    ASSERT_EQ(menus.size(), 4);
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Nézet")) << "between Fájl and Beállítások";
    QMenu* fileMenu = menus[0]->menu();
    QMenu* viewMenu = menus[1]->menu();
    ASSERT_NE(fileMenu, nullptr);
    ASSERT_NE(viewMenu, nullptr);
    // The four entries, then a separator and "Oszlopszélességek alaphelyzetbe".
    ASSERT_EQ(viewMenu->actions().size(), 6);
    EXPECT_EQ(viewMenu->actions().front()->text().remove(u'&'), QStringLiteral("Grafikon…"));
    EXPECT_EQ(viewMenu->actions()[1]->text().remove(u'&'), QStringLiteral("Riasztási határok…"));
    EXPECT_EQ(viewMenu->actions()[2]->text().remove(u'&'), QStringLiteral("Riasztások nyugtázása"));
    EXPECT_FALSE(viewMenu->actions()[2]->isEnabled()) << "nothing to acknowledge without alarms";
    EXPECT_EQ(viewMenu->actions()[3], form->eventsAction());
    EXPECT_EQ(viewMenu->actions()[3]->text().remove(u'&'), QStringLiteral("Események…"));
    EXPECT_TRUE(viewMenu->actions()[4]->isSeparator());
    EXPECT_EQ(viewMenu->actions().back(), form->resetWidthsAction());

    QTest::keyClick(form.get(), Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewMenu->isVisible(); }, 2000)) << "Alt+N opens Nézet";
    EXPECT_EQ(viewMenu->activeAction(), form->chartAction());
    QTest::keyClick(viewMenu, Qt::Key_Return);
    // The pointer is tested before visibility is asked, since the wait may ask before the window
    // exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->chart() && form->chart()->isVisible(); }, 2000));
    EXPECT_FALSE(viewMenu->isVisible());
    EXPECT_FALSE(form->chart()->isModal());

    // The main window still takes its own menus while the chart is open.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileMenu->isVisible(); }, 2000)) << "Alt+F opens Fájl";
    QTest::keyClick(fileMenu, Qt::Key_Escape);

    // Chosen again, the same window comes back rather than a second one.
    ChartWindow* opened = form->chart();
    // Closing must only hide the window. The pointer taken before close() is compared with the one
    // after the trigger, so the same object has to come back.
    opened->close();
    form->chartAction()->trigger();
    EXPECT_EQ(form->chart(), opened);
    EXPECT_TRUE(opened->isVisible());
}
