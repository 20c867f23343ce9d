// One whole poll of the demo thermometers served by snmpsimd, through the poll
// engine and the program's own SNMP channels: each device's row as the window
// would show it.
#include "polling/poll_engine.h"
#include "poll_fakes.h"
#include "snmp/snmp_devices.h"
#include "tests/support/snmp_sim.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <vector>

namespace {

// "#C" stands for any reading in degrees, "#%" for any humidity: the demo
// values drift, so only their form is fixed.
using ExpectedRow = std::vector<Text>;

const Text Unused = " -- ";
const Text Filler = " --  ";

struct DemoCase {
    const char* community;
    Text model;
    ExpectedRow row;   // empty: the row is left as it was
};

const DemoCase DemoDevices[] = {
    {"d2-old", "Dravon5-2",
     {"Iroda-1", "Iroda", "---", "#C", "Folyos\xC3\xB3", "#C", Unused, Unused, Unused, Unused, Unused, Unused, Unused,
      " OK "}},
    {"d2-new", "Dravon5-2",
     {"Rakt\xC3\xA1r-1", "Rakt\xC3\xA1r bent", "---", "#C", "Rakod\xC3\xB3", "#C", Unused, Unused, Unused, Unused,
      Unused, Unused, Unused, " OK "}},
    {"d4-old", "Dravon5-4",
     {"Szerverterem-1", "Rack el\xC3\xB6l", "#C", "Rack h\xC3\xA1tul", "#C", "Padl\xC3\xB3", "#C", "Mennyezet", "#C",
      Unused, Unused, Unused, Unused, " OK "}},
    {"d4-new", "Dravon5-4",
     {"Szerverterem-2", "Hidegfolyos\xC3\xB3", "#C", "Melegfolyos\xC3\xB3", "#C", "Kl\xC3\xADma bef\xC3\xBAv\xC3\xA1s",
      "#C", "Kl\xC3\xADma elsz\xC3\xADv\xC3\xA1s", "#C", Unused, Unused, Unused, Unused, " OK "}},
    {"d6-old", "Dravon5-6",
     {"G\xC3\xA9pterem-1", "Rack 1 el\xC3\xB6l", "#C", "Rack 1 h\xC3\xA1tul", "#C", "Rack 2 el\xC3\xB6l", "#C",
      "Rack 2 h\xC3\xA1tul", "#C", "UPS", "#C", "K\xC3\xBClt\xC3\xA9r", "#C", " OK "}},
    {"d6-new", "Dravon5-6",
     {"G\xC3\xA9pterem-2", "Szekr\xC3\xA9ny A", "#C", "Szekr\xC3\xA9ny B", "#C", "Szekr\xC3\xA9ny C", "#C",
      "Szekr\xC3\xA9ny D", "#C", "Akkumul\xC3\xA1tor", "#C", "Tet\xC5\x91", "#C", " OK "}},
    {"rh-old", "Dravon5-RH",
     {"Arch\xC3\xADvum-1", "Polcsor", "#%", "#C", "Ajt\xC3\xB3", "#C", Unused, Unused, Unused, Unused, Unused, Unused,
      Unused, " OK "}},
    {"rh-new", "Dravon5-RH",
     {"Labor-1", "M\xC3\xA9r\xC5\x91" "asztal", "#%", "#C", "Ablak mellett", "#C", Unused, Unused, Unused, Unused,
      Unused, Unused, Unused, " OK "}},
    {"nomarker", "Linux kapcsol\xC3\xB3 5.10.0 SMP x86_64",
     {"Switch-F\xC3\xB6ldszint", "", "", "", "", "", "", "", "", "", "", "", "", "nem h\xF5m\xE9r\xF5"}},
    // No name: the host stands in the first cell, with the port, since the
    // other devices share the host.
    {"noname", "Dravon5-2",
     {"#SILENT", "--- C\xB0", "---", "--- C\xB0", "---", Unused, Filler, Filler, Filler, Filler, Filler, Filler, Filler,
      " Hiba! "}},
};

// What a silent device's first cell shows here: all devices are on the
// simulator's host and port.
Text SilentLabel;

bool CellMatches(const Text& expected, const Text& actual)
{
    if (expected == "#SILENT")
        return actual == SilentLabel;
    static const QRegularExpression degrees(QStringLiteral("^-?[0-9]+([.,][0-9]+)? C\\x{B0}$"));
    static const QRegularExpression percent(QStringLiteral("^-?[0-9]+([.,][0-9]+)? %$"));
    if (expected == "#C")
        return degrees.match(QString::fromLatin1(actual)).hasMatch();
    if (expected == "#%")
        return percent.match(QString::fromLatin1(actual)).hasMatch();
    return expected == actual;
}

// A loopback port where nothing listens: the datagram is refused.
int RefusingPort()
{
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return 0;
    return probe.localPort();
}

class DemoPoll : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim_ = new SnmpSim(); }
    static void TearDownTestSuite()
    {
        delete sim_;
        sim_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(sim_->ok()) << sim_->error().toStdString(); }

    static SnmpSim* sim_;
};

SnmpSim* DemoPoll::sim_ = nullptr;

TEST_F(DemoPoll, EveryDemoDeviceGetsItsRow)
{
    SnmpDevices devices;
    devices.setReceiveTimeout(1000);
    TestClock clock;
    PollEngine engine(devices, clock);
    RecordingWriter log;
    engine.setRecordWriter(log.writer());
    EngineWatch watch(engine);

    const QByteArray simPort = QByteArray::number(sim_->port());
    SilentLabel = "127.0.0.1:" + simPort;
    std::vector<DeviceAddress> addresses;
    for (const DemoCase& device : DemoDevices)
        addresses.push_back({"127.0.0.1", device.community, simPort});
    const int refused = int(addresses.size());
    addresses.push_back({"localhost", "public", QByteArray::number(RefusingPort())});
    engine.setDevices(addresses);

    // The answers come through the event loop, where this timer keeps
    // firing: none of those ticks may start a poll of its own.
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (watch.pollsFinished.empty())
            engine.startPoll();
    });
    engine.startPoll();
    ticks.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.pollsFinished.empty(); }, 30000));
    ticks.stop();

    EXPECT_EQ(1u, watch.pollsFinished.size());
    EXPECT_EQ(1, watch.pollsStarted);
    EXPECT_EQ(PollState::Counting, engine.state());
    EXPECT_TRUE(watch.errors.empty());
    ASSERT_EQ(std::size(DemoDevices) + 1, log.records.size());
    for (std::size_t i = 0; i < std::size(DemoDevices); ++i) {
        const DemoCase& device = DemoDevices[i];
        SCOPED_TRACE(device.community);
        const int index = int(i);
        EXPECT_EQ(device.model, log.records[i].model);
        EXPECT_EQ(index, log.records[i].device);
        if (device.row.empty()) {
            EXPECT_EQ(0u, watch.rows.count(index)) << "the row is left as it was";
            continue;
        }
        ASSERT_EQ(1u, watch.rows.count(index));
        const GridRow& row = watch.rows[index];
        const CellStyle style = device.row[13] == " Hiba! " ? CellStyles::Failed : CellStyles::Normal;
        for (int column = 0; column < GridColumns; ++column) {
            EXPECT_TRUE(CellMatches(device.row[std::size_t(column)], row.texts[std::size_t(column)]))
                << "column " << column << ": " << row.texts[std::size_t(column)].constData();
            EXPECT_EQ(style, row.styles[std::size_t(column)]) << "column " << column;
        }
    }
    ASSERT_EQ(1u, watch.rows.count(refused));
    EXPECT_EQ(RowOf({"localhost", Filler, Filler, Filler, Filler, Filler, Filler, Filler, Filler, Filler, Filler,
                     Filler, Filler, " Hiba! "},
                    CellStyles::Failed),
              watch.rows[refused]);
    EXPECT_EQ("---", log.records.back().model);
}

}  // namespace
