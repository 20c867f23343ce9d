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
    {"nomarker", "Linux kapcsol\xC3\xB3 5.10.0 SMP x86_64", {}},
    {"noname", "Dravon5-2",
     {"---", "--- C\xB0", "---", "--- C\xB0", "---", Unused, Filler, Filler, Filler, Filler, Filler, Filler, Filler,
      " Hiba! "}},
};

bool CellMatches(const Text& expected, const Text& actual)
{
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
    MonitorState state;
    SnmpDevices devices;
    devices.SetReceiveTimeout(1000);
    FakeGrid grid;
    FakeShell shell(state);
    FakeLogStep log;
    PollEngine engine(state, devices, grid, shell, log);
    int finished = 0;
    QObject::connect(&engine, &PollEngine::PollFinished, [&] { ++finished; });
    QObject::connect(&engine, &PollEngine::DeviceError, [&](int, const QString& text) { shell.ShowDeviceError(text); });

    const QByteArray simPort = QByteArray::number(sim_->port());
    for (const DemoCase& device : DemoDevices) {
        const int index = state.DeviceCount++;
        state.DeviceTable[HostField][index] = "127.0.0.1";
        state.DeviceTable[CommunityField][index] = device.community;
        state.DeviceTable[PortField][index] = simPort;
    }
    const int refused = state.DeviceCount++;
    state.DeviceTable[HostField][refused] = "localhost";
    state.DeviceTable[CommunityField][refused] = "public";
    state.DeviceTable[PortField][refused] = QByteArray::number(RefusingPort());
    state.LoadedDeviceCount = state.DeviceCount;
    for (int column = 0; column < GridColumns; ++column)
        grid.SetCell(column, 9, "earlier");
    grid.events.clear();

    // The answers come through the event loop, where this timer keeps
    // firing: none of those ticks may start a poll of its own.
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (finished == 0)
            engine.Timer1Timer();
    });
    engine.Timer1Timer();
    ticks.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished > 0; }, 30000));
    ticks.stop();

    EXPECT_EQ(1, finished);
    EXPECT_EQ(PollState::Counting, engine.State());
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_TRUE(shell.deviceErrors.empty());
    EXPECT_EQ((std::vector<bool>{false, true}), shell.timer);
    ASSERT_EQ(std::size(DemoDevices) + 1, log.calls.size());
    for (std::size_t i = 0; i < std::size(DemoDevices); ++i) {
        const DemoCase& device = DemoDevices[i];
        SCOPED_TRACE(device.community);
        const int row = int(i) + 1;
        EXPECT_EQ(device.model, log.calls[i].model);
        const std::vector<Text> cells = grid.Row(row);
        const ExpectedRow expected = device.row.empty() ? ExpectedRow(GridColumns, "earlier") : device.row;
        for (int column = 0; column < GridColumns; ++column)
            EXPECT_TRUE(CellMatches(expected[std::size_t(column)], cells[std::size_t(column)]))
                << "column " << column << ": " << cells[std::size_t(column)].constData();
    }
    const std::vector<Text> refusedRow = grid.Row(refused + 1);
    EXPECT_EQ((std::vector<Text>{Filler, Filler, Filler, Filler, Filler, Filler, Filler, Filler, Filler, Filler,
                                 Filler, Filler, Filler, " Hiba! "}),
              refusedRow);
    EXPECT_EQ("---", log.calls.back().model);
}

}  // namespace
