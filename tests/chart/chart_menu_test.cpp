// The "Nézet" menu and its "Grafikon…" item, from the keyboard.
#include "chart_fixture.h"

#include <QMenu>
#include <QMenuBar>

TEST_F(ChartFixture, AltNOpensNezetWithGrafikonFirstAndEnterOpensTheChart)
{
    Start({"d2-old"});
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    const auto menus = form->MainMenu1->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[1]->text(), QStringLiteral("&Nézet")) << "between Fájl and Súgó";
    ASSERT_EQ(form->Nzet1->actions().size(), 2);
    EXPECT_EQ(form->Nzet1->actions().front()->text().remove(u'&'), QStringLiteral("Grafikon…"));
    EXPECT_EQ(form->Nzet1->actions().back()->text().remove(u'&'), QStringLiteral("Riasztási határok…"));

    QTest::keyClick(form.get(), Qt::Key_N, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Nzet1->isVisible(); }, 2000)) << "Alt+N opens Nézet";
    EXPECT_EQ(form->Nzet1->activeAction(), form->Grafikon1);
    QTest::keyClick(form->Nzet1, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Chart() && form->Chart()->isVisible(); }, 2000));
    EXPECT_FALSE(form->Nzet1->isVisible());
    EXPECT_FALSE(form->Chart()->isModal());

    // The main window still takes its own menus while the chart is open.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Fjl1->isVisible(); }, 2000)) << "Alt+F opens Fájl";
    QTest::keyClick(form->Fjl1, Qt::Key_Escape);

    // Chosen again, the same window comes back rather than a second one.
    ChartWindow* opened = form->Chart();
    opened->close();
    form->Grafikon1->trigger();
    EXPECT_EQ(form->Chart(), opened);
    EXPECT_TRUE(opened->isVisible());
}
