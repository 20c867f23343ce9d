// "Keresés…" in the device editor, clicked as a user would: a range of
// loopback addresses where scripted thermometers share one port beside a
// silent one and a device that is no thermometer; the thermometers listed,
// the one already in the list marked, the chosen one added and saved.
#include "app/device_editor.h"
#include "app/discovery_dialog.h"
#include "tests/support/scripted_agent.h"
#include "support/test_files.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

std::uint32_t Loopback(int last)
{
    return (127u << 24) | std::uint32_t(last);
}

} // namespace

TEST(DiscoveryWindow, FindsMarksAndAddsTheThermometers)
{
    std::vector<std::unique_ptr<ScriptedAgent>> agents;
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 5 && agents.empty(); ++attempt) {
        try {
            std::vector<std::unique_ptr<ScriptedAgent>> made;
            made.push_back(std::make_unique<ScriptedAgent>(NewThermometer(4, "Szerverterem"), Loopback(2), 0));
            port = made.front()->port();
            made.push_back(std::make_unique<ScriptedAgent>(OldTwoSensor("Raktar"), Loopback(3), port));
            made.push_back(std::make_unique<ScriptedAgent>(NewThermometer(2, "Nema"), Loopback(4), port));
            made.back()->SetFault(Fault::Silent);
            made.push_back(std::make_unique<ScriptedAgent>(
                ScriptedAgent::Values{{SysNameOid, OctetString("router")},
                                      {SysDescrOid, OctetString("Linux router 6.1")},
                                      {SysObjectIdOid, ObjectId("1.3.6.1.4.1.8072.3.2.10")}},
                Loopback(5), port));
            agents = std::move(made);
        } catch (const std::runtime_error&) {
        }
    }
    ASSERT_FALSE(agents.empty()) << "no port free on 127.0.0.2 to 127.0.0.5";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray listed = "127.0.0.3;public;" + QByteArray::number(port) + "\r\n";
    {
        QFile file(dir.filePath("ip.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(listed);
    }
    DeviceEditor editor(PathBytes::FromBytes(QFile::encodeName(dir.path())));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::mouseClick(editor.SearchButton(), Qt::LeftButton);
    DiscoveryDialog* search = editor.Search();
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(search));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the search holds up the window";
    EXPECT_EQ(search->PortBox()->value(), 161);
    EXPECT_EQ(search->CommunityEdit()->text(), QStringLiteral("public"));

    // A range it cannot search is said, and nothing is asked.
    search->RangeEdit()->setText(QStringLiteral("127.0.0.0/16"));
    QTest::mouseClick(search->SearchButton(), Qt::LeftButton);
    EXPECT_TRUE(search->Status().contains(QStringLiteral("legfeljebb 1024"))) << search->Status().toStdString();
    EXPECT_FALSE(search->Discovery().IsRunning());

    search->Discovery().SetReceiveTimeout(400);
    search->RangeEdit()->setText(QStringLiteral("127.0.0.2-127.0.0.7"));
    search->PortBox()->setValue(port);
    QSignalSpy finished(&search->Discovery(), &DeviceDiscovery::finished);
    QTest::mouseClick(search->SearchButton(), Qt::LeftButton);
    EXPECT_TRUE(search->StopButton()->isEnabled());
    EXPECT_FALSE(search->SearchButton()->isEnabled());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(search->Progress()->value(), 6);
    EXPECT_EQ(search->Progress()->maximum(), 6);
    EXPECT_FALSE(search->StopButton()->isEnabled());

    QTableWidget* found = search->Found();
    ASSERT_EQ(found->rowCount(), 2);
    const QStringList expected[] = {
        {"127.0.0.2", "Szerverterem", "Dravon5-4", "new", ""},
        {"127.0.0.3", "Raktar", "Dravon5-2", "old", "igen (1. sor)"},
    };
    for (int row = 0; row < 2; ++row)
        for (int column = 1; column < found->columnCount(); ++column)
            EXPECT_EQ(found->item(row, column)->text(), expected[row][column - 1]) << row << ", " << column;
    // The one listed already cannot be added twice.
    EXPECT_EQ(found->item(0, 0)->checkState(), Qt::Checked);
    EXPECT_FALSE(found->item(1, 0)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(search->Status().contains(QStringLiteral("Kész: 6 cím, 2 hőmérő"))) << search->Status().toStdString();
    EXPECT_TRUE(search->Status().contains(QStringLiteral("127.0.0.5: válaszol, de nem hőmérő")))
        << search->Status().toStdString();

    QTest::mouseClick(search->AddButton(), Qt::LeftButton);
    EXPECT_FALSE(search->isVisible());
    ASSERT_EQ(editor.Table()->rowCount(), 2);
    EXPECT_EQ(editor.Table()->item(1, 0)->text(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(editor.Table()->item(1, 2)->text(), QString::number(port));
    EXPECT_TRUE(editor.Problem().isEmpty()) << editor.Problem().toStdString();
    QTest::mouseClick(editor.SaveButton(), Qt::LeftButton);
    EXPECT_EQ(ReadFile(dir.filePath("ip.ini")), listed + "127.0.0.2;public;" + QByteArray::number(port) + "\r\n");
}

TEST(DiscoveryWindow, StopEndsTheSearchAndSaysHowFarItGot)
{
    std::uint16_t port = 0;
    std::unique_ptr<ScriptedAgent> silent;
    try {
        silent = std::make_unique<ScriptedAgent>(NewThermometer(2, "Nema"), Loopback(4), 0);
    } catch (const std::runtime_error&) {
    }
    ASSERT_NE(silent, nullptr);
    silent->SetFault(Fault::Silent);
    port = silent->port();
    DiscoveryDialog search;
    search.Discovery().SetOutstanding(1);
    search.show();
    search.RangeEdit()->setText(QStringLiteral("127.0.0.4"));
    search.PortBox()->setValue(port);
    QSignalSpy finished(&search.Discovery(), &DeviceDiscovery::finished);
    QTest::mouseClick(search.SearchButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent->Requests() > 0; }, 5000));
    QTest::mouseClick(search.StopButton(), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(search.Status().startsWith(QStringLiteral("Leállítva: 0 cím átnézve"))) << search.Status().toStdString();
    EXPECT_TRUE(search.SearchButton()->isEnabled());
    EXPECT_FALSE(search.AddButton()->isEnabled());

    // Started with Enter in the range, and stopped by closing the window.
    finished.clear();
    search.RangeEdit()->setFocus();
    QTest::keyClick(search.RangeEdit(), Qt::Key_Return);
    EXPECT_TRUE(search.Discovery().IsRunning());
    QTest::keyClick(&search, Qt::Key_Escape);
    EXPECT_FALSE(search.isVisible());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.first().first().toBool());
}
