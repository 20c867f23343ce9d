// The simulated agent and the demo thermometers, checked from the outside with
// net-snmp's snmpget, so a fault in the fixture or in a data file shows up here
// and not as a puzzling failure in the tests that poll them.
#include "tests/support/snmp_sim.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";

// A run that never finished leaves exitCode at -1 and err empty. Checks for success fail on it,
// but a check for a nonzero code alone would pass, so the tests that expect a failed get look at
// err as well.
struct GetResult {
    int exitCode = -1;
    QByteArray out;   // the value as snmpget prints it with -Oqv
    QByteArray err;
};

// One version 1 get, values printed bare and strings always in hex, so the
// bytes of accented names can be compared exactly.
GetResult SnmpGet(quint16 port, const QString& community, const QString& oid, int timeoutSeconds = 3)
{
    // If snmpget still runs when the wait below gives up, the destructor of this local QProcess
    // kills it.
    QProcess get;
    // With -r 0 there is a single attempt, so the -t value is the whole time snmpget waits for an
    // answer.
    get.start(QStringLiteral("snmpget"),
              {QStringLiteral("-v1"), QStringLiteral("-c"), community, QStringLiteral("-Oqvx"),
               QStringLiteral("-t"), QString::number(timeoutSeconds), QStringLiteral("-r"), QStringLiteral("0"),
               QStringLiteral("127.0.0.1:%1").arg(port), oid});
    GetResult result;
    // The wait is ten seconds longer than snmpget's own time-out, 13000 ms for the default 3
    // seconds, so that a silent agent is reported by snmpget on its error output and not cut off
    // here. It also ends with false when snmpget can't be started.
    if (!get.waitForFinished((timeoutSeconds + 10) * 1000))
        return result;
    result.exitCode = get.exitCode();
    result.out = get.readAllStandardOutput().trimmed();
    result.err = get.readAllStandardError();
    return result;
}

// Turns the quoted hex that snmpget prints back into bytes: "49 72 6F" becomes Iro. The quotes
// need no removal, because fromHex skips characters that are not hex digits. Line feeds are
// dropped too, as a long value may be wrapped over several lines.
QByteArray StringValue(const QByteArray& printed)
{
    if (printed == "\"\"")
        return {};
    return QByteArray::fromHex(QByteArray(printed).replace(' ', "").replace('\n', ""));
}

// One agent serves all tests of this suite, which only read from it, so their order does not
// matter. It lives on the heap to be ended by TearDownTestSuite and not at program exit. A failed
// assertion in SetUp keeps the test body from running, so each test reports the agent's own error
// instead of a time-out.
class DemoAgent : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = new SnmpSim(SnmpSim::demoDataDir()); }
    static void TearDownTestSuite()
    {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sim_->ok()) << sim_->error().toStdString(); }

    static SnmpSim* sim_;
};

SnmpSim* DemoAgent::sim_ = nullptr;

struct NameCase {
    const char* community;
    QByteArray name;
};

TEST_F(DemoAgent, EveryDeviceAnswersItsName)
{
    // Names are compared as UTF-8 bytes. A \x escape takes in every hex digit after it, so a new
    // name with a digit or a letter from a to f right behind an accented character needs its
    // literal split in two.
    const NameCase kDeviceNames[] = {
        {"d2-old", "Iroda-1"},
        {"d2-new", "Rakt\xC3\xA1r-1"},
        {"d4-old", "Szerverterem-1"},
        {"d4-new", "Szerverterem-2"},
        {"d6-old", "G\xC3\xA9pterem-1"},
        {"d6-new", "G\xC3\xA9pterem-2"},
        {"rh-old", "Arch\xC3\xADvum-1"},
        {"rh-new", "Labor-1"},
        {"nomarker", "Switch-F\xC3\xB6ldszint"},
        {"noname", ""},
    };
    for (const auto& c : kDeviceNames) {
        SCOPED_TRACE(c.community);
        const GetResult got = SnmpGet(sim_->port(), QString::fromLatin1(c.community), QString::fromLatin1(kSysName));
        // A failed get ends the whole loop, since the agent can't be relied on for the rest; a
        // wrong name below lets the remaining devices be checked.
        ASSERT_EQ(got.exitCode, 0) << got.err.toStdString();
        EXPECT_EQ(StringValue(got.out), c.name);
    }
}

struct MarkerCase {
    const char* community;
    // For nullptr the test looks for the bare start of a marker, without model or closing bracket,
    // so a marker of any model makes it fail.
    const char* marker;   // nullptr: the description must carry none
};

TEST_F(DemoAgent, DescriptionsCarryTheirModelMarker)
{
    const MarkerCase kMarkers[] = {
        {"d2-old", "<Dravon5-2>"}, {"d2-new", "<Dravon5-2>"},  {"d4-old", "<Dravon5-4>"},
        {"d4-new", "<Dravon5-4>"}, {"d6-old", "<Dravon5-6>"},  {"d6-new", "<Dravon5-6>"},
        {"rh-old", "<Dravon5-RH>"}, {"rh-new", "<Dravon5-RH>"}, {"noname", "<Dravon5-2>"},
        {"nomarker", nullptr},
    };
    for (const auto& c : kMarkers) {
        SCOPED_TRACE(c.community);
        const GetResult got = SnmpGet(sim_->port(), QString::fromLatin1(c.community), QString::fromLatin1(kSysDescr));
        ASSERT_EQ(got.exitCode, 0) << got.err.toStdString();
        const QByteArray description = StringValue(got.out);
        if (c.marker)
            EXPECT_TRUE(description.contains(c.marker)) << description.toStdString();
        else
            EXPECT_FALSE(description.contains("<Dravon5")) << description.toStdString();
    }
}

// Both limits are inclusive and in tenths: 100 to 350 stands for 10.0 to 35.0, and -200 to 200 for
// -20.0 to 20.0.
struct SensorCase {
    const char* name;
    const char* community;
    const char* oid;
    int low;    // tenths
    int high;
};

TEST_F(DemoAgent, SensorEntriesAreIntegerTenthsInRange)
{
    // The two families number their entries differently. Under 17095 sensor n has the arc n + 1,
    // so sensor 2 ends in 3.0 and sensor 6 in 7.0, while 1.0 is the humidity. Under 43007 the
    // sensor number itself is the third arc from the end, followed by 1 for a temperature or 2 for
    // the humidity.
    const SensorCase kSensorEntries[] = {
        {"old two-sensor, sensor 2", "d2-old", "1.3.6.1.4.1.17095.4.1.3.3.0", 100, 350},
        {"new two-sensor, sensor 1", "d2-new", "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0", 100, 350},
        {"old four-sensor, sensor 4", "d4-old", "1.3.6.1.4.1.17095.4.1.3.5.0", 100, 350},
        {"new four-sensor, sensor 4", "d4-new", "1.3.6.1.4.1.43007.2.1.1.1.1.4.1.0", 100, 350},
        {"old six-sensor, outdoor sensor 6", "d6-old", "1.3.6.1.4.1.17095.4.1.3.7.0", -200, 200},
        {"new six-sensor, sensor 5", "d6-new", "1.3.6.1.4.1.43007.2.1.1.1.1.5.1.0", 100, 350},
        {"new six-sensor, outdoor sensor 6", "d6-new", "1.3.6.1.4.1.43007.2.1.1.1.1.6.1.0", -200, 200},
        {"old humidity", "rh-old", "1.3.6.1.4.1.17095.4.1.3.1.0", 300, 700},
        {"new humidity", "rh-new", "1.3.6.1.4.1.43007.2.1.1.1.1.1.2.0", 300, 700},
        {"nameless, sensor 2", "noname", "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0", 100, 350},
    };
    for (const auto& c : kSensorEntries) {
        SCOPED_TRACE(c.name);
        const GetResult got = SnmpGet(sim_->port(), QString::fromLatin1(c.community), QString::fromLatin1(c.oid));
        ASSERT_EQ(got.exitCode, 0) << got.err.toStdString();
        bool isNumber = false;
        // toInt takes the whole text or nothing, so a value with a decimal point or one stored as
        // a string, which is printed as hex, is refused here.
        const int tenths = got.out.toInt(&isNumber);
        ASSERT_TRUE(isNumber) << got.out.toStdString();
        EXPECT_GE(tenths, c.low);
        EXPECT_LE(tenths, c.high);
    }
}

// A silent device is a community without a data file: snmpsimd drops the request.
TEST_F(DemoAgent, UnknownCommunityGetsNoAnswer)
{
    // This get always waits out its time-out, hence one second instead of three.
    const GetResult got = SnmpGet(sim_->port(), QStringLiteral("kikapcsolt"), QString::fromLatin1(kSysName), 1);
    EXPECT_NE(got.exitCode, 0);
    // The exit code would also be nonzero if snmpget were not installed; only this text shows that
    // the request went unanswered.
    EXPECT_TRUE(got.err.contains("Timeout")) << got.err.toStdString();
}

TEST_F(DemoAgent, UnknownEntryIsAnsweredWithNoSuchName)
{
    // The community exists, so the agent does answer. In version 1 a missing entry comes back as
    // an error status of the reply, which snmpget prints by name.
    const GetResult got = SnmpGet(sim_->port(), QStringLiteral("d4-old"), QStringLiteral("1.3.6.1.4.1.17095.9.9.0"));
    EXPECT_NE(got.exitCode, 0);
    EXPECT_TRUE(got.err.contains("noSuchName")) << got.err.toStdString();
}

TEST(SnmpSimFixture, StopsItsAgentWhenDestroyed)
{
    // Kept outside the block, because the port must be known after the agent is gone.
    quint16 port = 0;
    {
        SnmpSim sim;
        ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
        port = sim.port();
        ASSERT_NE(port, 0);
    }
    QUdpSocket socket;
    // DontShareAddress keeps the bind from succeeding beside another holder of the port. The
    // destructor therefore has to wait until the agent has really ended, not just tell it to.
    EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, port, QUdpSocket::DontShareAddress))
        << "port " << port << " is still bound";
}

TEST(SnmpSimFixture, TwoAgentsGetTheirOwnPorts)
{
    // Both agents run at the same time; started one after the other they could rightly get the
    // same port.
    SnmpSim first;
    SnmpSim second;
    ASSERT_TRUE(first.ok()) << first.error().toStdString();
    ASSERT_TRUE(second.ok()) << second.error().toStdString();
    EXPECT_NE(first.port(), second.port());
}

TEST(SnmpSimFixture, FolderWithoutDataFilesIsReported)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    SnmpSim sim(empty.path());
    EXPECT_FALSE(sim.ok());
    EXPECT_FALSE(sim.error().isEmpty());
    // Port 0 marks an agent that never came up, which is why the test of the destructor refuses it
    // before binding.
    EXPECT_EQ(sim.port(), 0);
}

// The demo's device list must name exactly one community without a data file,
// the silent device, and it must sit in a row the window shows.
TEST(DemoFiles, DeviceListHasOneSilentDeviceInAVisibleRow)
{
    QFile list(QStringLiteral(DRAVON_SOURCE_DIR "/demo/ip.ini.in"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    // The split is at LF only, so a CR would stay in the last field and fail its comparison with
    // the placeholder. The final LF leaves an empty entry, which the loop skips.
    const QList<QByteArray> lines = list.readAll().split('\n');
    const QDir data(SnmpSim::demoDataDir());
    QList<int> silentRows;
    int devices = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        SCOPED_TRACE(line.toStdString());
        const QList<QByteArray> fields = line.split(';');
        ASSERT_EQ(fields.size(), 3);
        EXPECT_EQ(fields[2], "@PORT@");
        // The community is the second field and names the data file. The index is stored before
        // the count goes up, so rows are numbered from 0.
        if (!data.exists(QString::fromUtf8(fields[1]) + QStringLiteral(".snmprec")))
            silentRows << devices;
        ++devices;
    }
    EXPECT_EQ(devices, 10);
    ASSERT_EQ(silentRows.size(), 1);
    // Rows 0 to 8 pass; the last of the ten devices, row 9, must not be the silent one.
    EXPECT_LT(silentRows.first(), 9);
}

TEST(DemoFiles, CaptionsAreOneLineOfFourteenHeadings)
{
    QFile captions(QStringLiteral(DRAVON_SOURCE_DIR "/demo/caption.ini"));
    ASSERT_TRUE(captions.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = captions.readAll().split('\n');
    // An empty file gives one entry and a second line of captions gives three, so both fail here
    // before lines[1] is read.
    ASSERT_EQ(lines.size(), 2);   // one line and its line break
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_EQ(lines[0].split(';').size(), 14);
}

}  // namespace
