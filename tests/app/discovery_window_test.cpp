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

// Builds 127.0.0.last as a number with 127 in the top byte: 2 gives 0x7F000002. The argument has
// to fit in one byte.
std::uint32_t Loopback(int last)
{
    return (127u << 24) | std::uint32_t(last);
}

} // namespace

TEST(DiscoveryWindow, FindsMarksAndAddsTheThermometers)
{
    std::vector<std::unique_ptr<ScriptedAgent>> agents;
    std::uint16_t port = 0;
    // The first agent asks for port 0 and gets one the system picks; the others need that same
    // port on their own addresses, where it may be taken. A failed attempt throws and the next one
    // starts with a new port.
    for (int attempt = 0; attempt < 5 && agents.empty(); ++attempt) {
        try {
            // Local to the attempt, so that agents made before a failure are destroyed and give up
            // their ports before the next try.
            std::vector<std::unique_ptr<ScriptedAgent>> made;
            made.push_back(std::make_unique<ScriptedAgent>(NewThermometer(4, "Szerverterem"), Loopback(2), 0));
            port = made.front()->port();
            made.push_back(std::make_unique<ScriptedAgent>(OldTwoSensor("Raktar"), Loopback(3), port));
            made.push_back(std::make_unique<ScriptedAgent>(NewThermometer(2, "Nema"), Loopback(4), port));
            // It holds the port but never answers, so it must not turn up among the results.
            made.back()->setFault(Fault::Silent);
            made.push_back(std::make_unique<ScriptedAgent>(
                ScriptedAgent::Values{{SysNameOid, OctetString("router")},
                                      {SysDescrOid, OctetString("Linux router 6.1")},
                                      {SysObjectIdOid, ObjectId("1.3.6.1.4.1.8072.3.2.10")}},
                Loopback(5), port));
            // Reached only when all four agents exist; a filled list also ends the loop.
            agents = std::move(made);
        } catch (const std::runtime_error&) {
        }
    }
    ASSERT_FALSE(agents.empty()) << "no port free on 127.0.0.2 to 127.0.0.5";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray listed = "127.0.0.3;public;" + QByteArray::number(port) + "\r\n";
    {
        // The inner block closes the file, so its content is on disk before the editor is created.
        QFile file(dir.filePath("ip.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(listed);
    }
    DeviceEditor editor(PathBytes::fromBytes(QFile::encodeName(dir.path())));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QTest::mouseClick(editor.searchButton(), Qt::LeftButton);
    DiscoveryDialog* search = editor.search();
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(search));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the search holds up the window";
    EXPECT_EQ(search->portBox()->value(), 161);
    EXPECT_EQ(search->communityEdit()->text(), QStringLiteral("public"));

    // A range it cannot search is said, and nothing is asked.
    search->rangeEdit()->setText(QStringLiteral("127.0.0.0/16"));
    // A /16 holds 65536 addresses, far above the 1024 allowed.
    QTest::mouseClick(search->searchButton(), Qt::LeftButton);
    EXPECT_TRUE(search->status().contains(QStringLiteral("legfeljebb 1024"))) << search->status().toStdString();
    EXPECT_FALSE(search->discovery().isRunning());

    // Shortens the wait for addresses that give no answer, such as 127.0.0.4.
    search->discovery().setReceiveTimeout(400);
    search->rangeEdit()->setText(QStringLiteral("127.0.0.2-127.0.0.7"));
    search->portBox()->setValue(port);
    // Set up before the click so that the signal cannot be missed.
    QSignalSpy finished(&search->discovery(), &DeviceDiscovery::finished);
    QTest::mouseClick(search->searchButton(), Qt::LeftButton);
    EXPECT_TRUE(search->stopButton()->isEnabled());
    EXPECT_FALSE(search->searchButton()->isEnabled());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(search->progress()->value(), 6);
    EXPECT_EQ(search->progress()->maximum(), 6);
    EXPECT_FALSE(search->stopButton()->isEnabled());

    QTableWidget* found = search->found();
    ASSERT_EQ(found->rowCount(), 2);
    const QStringList expected[] = {
        {"127.0.0.2", "Szerverterem", "Dravon5-4", "new", ""},
        {"127.0.0.3", "Raktar", "Dravon5-2", "old", "igen (1. sor)"},
    };
    // Column 0 holds the check box and is tested separately below, so table column 1 is compared
    // with expected text 0.
    for (int row = 0; row < 2; ++row)
        for (int column = 1; column < found->columnCount(); ++column)
            EXPECT_EQ(found->item(row, column)->text(), expected[row][column - 1]) << row << ", " << column;
    // The one listed already cannot be added twice.
    EXPECT_EQ(found->item(0, 0)->checkState(), Qt::Checked);
    // A row that is not enabled cannot be ticked by the user.
    EXPECT_FALSE(found->item(1, 0)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(search->status().contains(QStringLiteral("Kész: 6 cím, 2 hőmérő"))) << search->status().toStdString();
    EXPECT_TRUE(search->status().contains(QStringLiteral("127.0.0.5: válaszol, de nem hőmérő")))
        << search->status().toStdString();

    // Adding closes the search and puts the ticked device in a new row of the editor; ip.ini
    // changes only with the save below.
    QTest::mouseClick(search->addButton(), Qt::LeftButton);
    EXPECT_FALSE(search->isVisible());
    ASSERT_EQ(editor.table()->rowCount(), 2);
    EXPECT_EQ(editor.table()->item(1, 0)->text(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(editor.table()->item(1, 2)->text(), QString::number(port));
    EXPECT_TRUE(editor.problem().isEmpty()) << editor.problem().toStdString();
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    // The line that was there stays first and unchanged, and the new device follows it with the
    // community and port used for the search.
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
    // The constructor throws if it cannot get a port, which leaves the pointer null.
    ASSERT_NE(silent, nullptr);
    silent->setFault(Fault::Silent);
    port = silent->port();
    DiscoveryDialog search;
    // Keeps the search to one request under way at a time.
    search.discovery().setOutstanding(1);
    search.show();
    search.rangeEdit()->setText(QStringLiteral("127.0.0.4"));
    search.portBox()->setValue(port);
    QSignalSpy finished(&search.discovery(), &DeviceDiscovery::finished);
    QTest::mouseClick(search.searchButton(), Qt::LeftButton);
    // The silent agent still counts what it receives. Waiting for the first request makes sure
    // that the stop comes while an address is being asked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent->requests() > 0; }, 5000));
    QTest::mouseClick(search.stopButton(), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(5000));
    // The only address was asked but neither answered nor timed out, so it does not count as
    // searched.
    EXPECT_TRUE(search.status().startsWith(QStringLiteral("Leállítva: 0 cím átnézve"))) << search.status().toStdString();
    EXPECT_TRUE(search.searchButton()->isEnabled());
    // Nothing was found, so there is nothing to add.
    EXPECT_FALSE(search.addButton()->isEnabled());

    // Started with Enter in the range, and stopped by closing the window.
    finished.clear();
    // The spy was emptied just before, so what it holds from here on belongs to the second search.
    search.rangeEdit()->setFocus();
    QTest::keyClick(search.rangeEdit(), Qt::Key_Return);
    EXPECT_TRUE(search.discovery().isRunning());
    QTest::keyClick(&search, Qt::Key_Escape);
    EXPECT_FALSE(search.isVisible());
    // The search reports its end through the event loop even though its window is already hidden.
    ASSERT_TRUE(finished.wait(5000));
    // The signal's first argument is true for a search that was stopped before its end.
    EXPECT_TRUE(finished.first().first().toBool());
}
