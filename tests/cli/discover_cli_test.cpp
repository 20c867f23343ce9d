// --discover against scripted agents on one port at several loopback
// addresses: the ip.ini lines of the thermometers on standard output, ready
// for the device list's own loader; what else answered, and what is listed
// already, on standard error.
#include "config/config_files.h"
#include "tests/cli/checker_process.h"
#include "tests/support/scripted_agent.h"

#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Starts four scripted agents on neighbouring loopback addresses and one common port, lets the
// built program search a range that covers them, and checks the device lines it prints, its
// messages and its exit status. The fixture sets the agents up before each test and keeps them
// alive until it ends; its discover method passes their port on to the program. The printed lines
// are then written to ip.ini and read back with the device list's loader, which closes the circle
// from search to configuration.
std::uint32_t Loopback(int last)
{
    // The first byte of the address is the highest: Loopback(2) is 0x7F000002, which is 127.0.0.2.
    // The argument has to fit in one byte.
    return (127u << 24) | std::uint32_t(last);
}

class DiscoverCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The first agent asks for port 0 and the others must get the port it received. If that
        // one is taken on another address, the exception drops the agents made so far and the next
        // round tries a new port, five times at most.
        for (int attempt = 0; attempt < 5 && agents.empty(); ++attempt) {
            try {
                std::vector<std::unique_ptr<ScriptedAgent>> made;
                made.push_back(std::make_unique<ScriptedAgent>(NewThermometer(6, "Labor"), Loopback(2), 0));
                port = made.front()->port();
                made.push_back(std::make_unique<ScriptedAgent>(OldTwoSensor("Raktar"), Loopback(3), port));
                made.push_back(std::make_unique<ScriptedAgent>(NewThermometer(2, "Nema"), Loopback(4), port));
                // Present but silent, so it must be counted with the addresses where nobody
                // answers.
                made.back()->setFault(Fault::Silent);
                made.push_back(std::make_unique<ScriptedAgent>(
                    ScriptedAgent::Values{{SysNameOid, OctetString("nyomtato")},
                                          {SysDescrOid, OctetString("Laser printer")},
                                          {SysObjectIdOid, ObjectId("1.3.6.1.4.1.11.2.3.9.1")}},
                    Loopback(5), port));
                // Moved over only once the four are running, so a non-empty list means a complete
                // set.
                agents = std::move(made);
            } catch (const std::runtime_error&) {
            }
        }
        ASSERT_FALSE(agents.empty()) << "no port free on 127.0.0.2 to 127.0.0.5";
    }

    // Searches six addresses, two of them (6 and 7) without an agent. Ip.ini is looked for in the
    // fixture's folder, and the time allowed is doubled to 30 seconds.
    Finished discover(const QStringList& more)
    {
        return RunToEnd(BuiltChecker,
                        QStringList{"--dir", dir.path(), "--discover", "127.0.0.2-127.0.0.7", "--port",
                                    QString::number(port)}
                            + more,
                        NoDisplayEnvironment(), 30000);
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<ScriptedAgent>> agents;
    std::uint16_t port = 0;
};

} // namespace

TEST_F(DiscoverCli, PrintsTheLinesOfTheThermometersNotListedYet)
{
    // Printed lines end with a bare line feed, while the ip.ini of the second row uses CR LF.
    const QByteArray suffix = ";public;" + QByteArray::number(port) + "\n";
    const struct {
        const char* name;
        QByteArray ipIni;   // empty: no ip.ini
        QByteArray out;
        const char* told;
    } cases[] = {
        {"a new folder", {}, "127.0.0.2" + suffix + "127.0.0.3" + suffix, "2 hőmérő (2 új)"},
        {"one listed already", "127.0.0.3;public;" + QByteArray::number(port) + "\r\n", "127.0.0.2" + suffix,
         "már szerepel az ip.ini 1. sorában"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row ends by writing ip.ini, so it is removed before the next one starts.
        QFile::remove(dir.filePath("ip.ini"));
        if (!c.ipIni.isEmpty())
            WriteFile(dir.filePath("ip.ini"), c.ipIni);
        const Finished run = discover({});
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        // The whole output is compared, so the printer or a message on this stream would fail the
        // test.
        EXPECT_EQ(run.out, c.out) << run.err.toStdString();
        const QString err = QString::fromUtf8(run.err);
        for (const QString& part :
             {QStringLiteral("127.0.0.2: Dravon5-6 hőmérő (new MIB), név: „Labor”"),
              QStringLiteral("127.0.0.5: válaszol, de nem hőmérő (név: „nyomtato”, leírás: „Laser printer”)"),
              QStringLiteral("6 cím"), QStringLiteral("1 más eszköz"), QStringLiteral("3 nem válaszolt"),
              QString::fromUtf8(c.told)})
            EXPECT_TRUE(err.contains(part)) << part.toStdString() << " in\n" << err.toStdString();

        // The lines are what the device list's loader takes, appended to what was there.
        WriteFile(dir.filePath("ip.ini"), c.ipIni + run.out);
        const ConfigLoad<std::vector<DeviceAddress>> loaded =
            LoadDeviceList(PathBytes::fromBytes(QFile::encodeName(dir.path())));
        // Both rows come to two devices, 0 + 2 and 1 + 1. The size is asserted before the elements
        // are used.
        ASSERT_TRUE(loaded.ok());
        ASSERT_EQ(loaded.value.size(), 2u);
        EXPECT_EQ(loaded.value[0].community, "public");
        EXPECT_EQ(loaded.value[1].port, QByteArray::number(port));
        EXPECT_NE(loaded.value[0].host, loaded.value[1].host);
    }
}

TEST_F(DiscoverCli, TheCommunityGoesIntoTheLinesAndBadRangesAreRefused)
{
    {
        const Finished run = discover({"--community", "figyelo"});
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("127.0.0.2;figyelo;" + QByteArray::number(port) + "\n")) << run.out.toStdString();
    }
    // Status 1 is a proper search that finds nothing, 2 a refused command line. A /16 has 65536
    // addresses, far over 1024; 70000 is above the highest port, 65535; and a semicolon would
    // split the community into two fields of ip.ini.
    const struct {
        const char* name;
        QStringList arguments;
        int status;
        const char* says;
    } cases[] = {
        {"nothing there", {"--discover", "127.0.0.6-7", "--port", QString::number(port)}, 1, "Keresés kész: 2 cím, 0 hőmérő"},
        {"too many", {"--discover", "10.0.0.0/16"}, 2, "legfeljebb 1024"},
        {"no range", {"--discover", "szerverterem"}, 2, "192.168.1.0/24"},
        {"a port that is none", {"--discover", "127.0.0.2", "--port", "70000"}, 2, "--port"},
        {"a community that breaks the line", {"--discover", "127.0.0.2", "--community", "a;b"}, 2, "--community"},
        {"--port alone", {"--port", "161"}, 2, "--discover"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls RunToEnd directly because discover would add a range and a port of its own.
        const Finished run = RunToEnd(BuiltChecker, QStringList{"--dir", dir.path()} + c.arguments);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // The first line says what is wrong (a usage follows it for a command line that cannot be used).
        EXPECT_TRUE(QString::fromUtf8(FirstLine(run.err)).contains(QString::fromUtf8(c.says))) << run.err.toStdString();
    }
}
