// The poll engine asking every device at once over its real channels, the
// devices being scripted agents on 127.0.0.1 that answer at different
// speeds, fall silent, refuse or answer late.
#include "polling/device_identification.h"
#include "polling/poll_engine.h"
#include "polling/sensor_readout.h"
#include "snmp/snmp_devices.h"
#include "snmp/snmp_message.h"
#include "tests/poll/poll_fakes.h"
#include "tests/reliability/scripted_agent.h"
#include "tests/support/loopback_udp.h"

#include <QDir>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace std::chrono_literals;

// Counts what the engine asks, and passes it on.
class CountingQueries final : public DeviceQueries {
public:
    explicit CountingQueries(DeviceQueries& inner) : inner_(inner) {}
    void Ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
             Done done) override
    {
        ++asked;
        inner_.Ask(device, kind, host, community, oid, port, std::move(done));
    }
    void Cancel(int device) override { inner_.Cancel(device); }
    void Shutdown() override { inner_.Shutdown(); }

    int asked = 0;

private:
    DeviceQueries& inner_;
};

ByteVector Request(const std::string& oid)
{
    ByteVector bytes;
    EXPECT_TRUE(EncodeGetRequest("public", oid, bytes));
    return bytes;
}

// The requests of a turn, in the order they must go out: the three of
// identification, then the model's readout in slot order.
std::vector<ByteVector> TurnRequests(const Text& model, const Text& generation, std::size_t readoutEntries)
{
    std::vector<ByteVector> requests{Request(NameOid.toStdString()), Request(DescriptionOid.toStdString()),
                                     Request(ObjectIdOid.toStdString())};
    const auto entries = SensorEntries(model, generation);
    for (std::size_t i = 0; i < std::min(readoutEntries, entries.size()); ++i)
        requests.push_back(Request(entries[i].oid));
    return requests;
}

Text Tenths(const char* text)
{
    return Text(text).replace('.', QLocale::system().decimalPoint().toLatin1());
}

Text Celsius(const char* text)
{
    return Tenths(text) + " C\xB0";
}

int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

class PollEngineTest : public ::testing::Test {
protected:
    PollEngineTest()
    {
        devices.SetReceiveTimeout(300);
        QObject::connect(&engine, &PollEngine::RowReady, [this](int device) { rowsReady.push_back(device); });
        QObject::connect(&engine, &PollEngine::PollFinished, [this] { ++pollsFinished; });
        QObject::connect(&engine, &PollEngine::DeviceError,
                         [this](int, const QString& text) { shell.ShowDeviceError(text); });
    }

    void AddDevice(std::uint16_t port)
    {
        const int device = state.DeviceCount++;
        state.DeviceTable[HostField][device] = "127.0.0.1";
        state.DeviceTable[CommunityField][device] = "public";
        state.DeviceTable[PortField][device] = QByteArray::number(port);
        state.LoadedDeviceCount = state.DeviceCount;
    }

    // One tick of a one-second period starts a poll; true once it ended.
    bool Poll(int ms = 15000)
    {
        const int before = pollsFinished;
        engine.Timer1Timer();
        return QTest::qWaitFor([&] { return pollsFinished > before; }, ms);
    }

    MonitorState state;
    SnmpDevices devices;
    CountingQueries queries{devices};
    FakeGrid grid;
    FakeShell shell{state};
    FakeLogStep log;
    PollEngine engine{state, queries, grid, shell, log};
    std::vector<int> rowsReady;
    int pollsFinished = 0;
};

TEST_F(PollEngineTest, EveryDeviceIsAskedInItsOwnOrderAndRecordsComeOutInDeviceOrder)
{
    ScriptedAgent slow(NewThermometer(4, "Lassu"));
    slow.SetDelay(20ms);
    ScriptedAgent fast(NewThermometer(2, "Gyors"));
    ScriptedAgent lan(OldTwoSensor("Lan", 5));
    lan.SetDelay(700us);
    ScriptedAgent silent(NewThermometer(4, "Csend"));
    silent.SetFault(Fault::Silent);
    const std::uint16_t refusing = ClosedPort();
    ScriptedAgent fading(NewThermometer(6, "Elhalo"));
    fading.SilenceAfter(13);   // the last two names go unanswered
    ScriptedAgent late(NewThermometer(4, "Keso"));
    late.SetLateBy(450);       // after its 300 ms wait, while the next value is asked
    late.SetFault(Fault::Late, NewValueOid(1));
    for (std::uint16_t port : {slow.port(), fast.port(), lan.port(), silent.port(), refusing, fading.port(),
                               late.port()})
        AddDevice(port);

    ASSERT_TRUE(Poll());

    // Within a turn nothing changed: the same requests, byte for byte, in
    // the same order, and never two at once.
    EXPECT_EQ(slow.Received(), TurnRequests("Dravon5-4", "new", 8));
    EXPECT_EQ(fast.Received(), TurnRequests("Dravon5-2", "new", 4));
    EXPECT_EQ(lan.Received(), TurnRequests("Dravon5-2", "old", 4));
    EXPECT_EQ(silent.Received(), TurnRequests("---", "---", 0));
    EXPECT_EQ(fading.Received(), TurnRequests("Dravon5-6", "new", 12));
    EXPECT_EQ(late.Received(), TurnRequests("Dravon5-4", "new", 8));
    EXPECT_EQ(slow.Overlapping(), 0);
    EXPECT_EQ(lan.Overlapping(), 0);

    EXPECT_EQ(grid.Cell(13, 1), " OK ");
    EXPECT_EQ(grid.Cell(8, 1), Celsius("24"));
    EXPECT_EQ(grid.Row(2), (std::vector<Text>{"Gyors", "Gyors 1", "---", Celsius("21"), "Gyors 2", Celsius("22"),
                                              " -- ", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ", " OK "}));
    EXPECT_EQ(grid.Cell(5, 3), Celsius("22.5"));
    EXPECT_EQ(grid.Cell(13, 4), " Hiba! ");
    EXPECT_EQ(grid.Cell(13, 5), " Hiba! ");
    EXPECT_EQ(grid.Cell(12, 6), Celsius("26")) << "the values came before it fell silent";
    EXPECT_EQ(grid.Cell(7, 6), "Elhalo 4");
    EXPECT_EQ(grid.Cell(9, 6), "---");
    EXPECT_EQ(grid.Cell(11, 6), "---");
    // The late answer to the first value arrived while the second was
    // asked: it is not taken for the second.
    EXPECT_EQ(grid.Cell(2, 7), "--- C\xB0");
    EXPECT_EQ(grid.Cell(4, 7), Celsius("22"));
    EXPECT_EQ(grid.Cell(6, 7), Celsius("23"));

    // Rows as turns end, records in device order whatever that order was.
    ASSERT_EQ(rowsReady.size(), 7u);
    const auto position = [&](int device) { return std::find(rowsReady.begin(), rowsReady.end(), device); };
    EXPECT_LT(position(1), position(0)) << "the fast device's row did not wait for the slow one";
    ASSERT_EQ(log.calls.size(), 7u);
    for (int device = 0; device < 7; ++device) {
        SCOPED_TRACE(device);
        EXPECT_EQ(log.calls[std::size_t(device)].currentDevice, device);
        EXPECT_EQ(log.calls[std::size_t(device)].currentRow, device + 1);
    }
    EXPECT_EQ(log.calls[0].model, "Dravon5-4");
    EXPECT_EQ(log.calls[0].readings[4], Tenths("24"));
    EXPECT_EQ(log.calls[3].model, "---");
    EXPECT_EQ(log.calls[6].readings[1], "---");
    EXPECT_EQ(state.CurrentRow, 1);
    EXPECT_EQ(state.TickCount, 0);
    EXPECT_EQ(engine.State(), PollState::Counting);
    EXPECT_EQ(shell.timer, (std::vector<bool>{false, true}));
    EXPECT_TRUE(shell.deviceErrors.empty());
}

TEST_F(PollEngineTest, SocketsAreKeptFromPollToPollAndALateAnswerStaysOutOfTheNextPoll)
{
    ScriptedAgent first(OldTwoSensor("Elso"));
    // The last readout entry's answer comes after its wait: in the next
    // poll it lands on the same socket just as the name is asked.
    ScriptedAgent late(NewThermometer(2, "Keso"));
    late.SetLateBy(320);
    late.SetFault(Fault::Late, NewNameOid(2));
    AddDevice(first.port());
    AddDevice(late.port());

    ASSERT_TRUE(Poll());
    const int descriptors = OpenDescriptors();
    EXPECT_EQ(devices.OpenSockets(), 2);
    for (int poll = 2; poll <= 4; ++poll) {
        SCOPED_TRACE(poll);
        ASSERT_TRUE(Poll());
        EXPECT_EQ(grid.Cell(0, 2), "Keso") << "the late sensor name is not taken for the device name";
        EXPECT_EQ(grid.Cell(4, 2), "---");
        EXPECT_EQ(grid.Cell(13, 2), " OK ");
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(devices.OpenSockets(), 2);
    EXPECT_EQ(late.Received().size(), 4u * 7u);
}

TEST_F(PollEngineTest, AnErrorEndsItsDeviceTurnOnlyAndTheOthersGoOn)
{
    ScriptedAgent::Values values = NewThermometer(2, "Szam");
    values[NewValueOid(2)] = OctetString("abc");
    ScriptedAgent broken(values);
    ScriptedAgent good(NewThermometer(2, "Jo"));
    AddDevice(broken.port());
    AddDevice(good.port());
    state.DeviceCount = 3;
    state.DeviceTable[HostField][2] = "127.0.0.1";
    state.DeviceTable[CommunityField][2] = "public";
    state.DeviceTable[PortField][2] = "16x1";

    ASSERT_TRUE(Poll());

    EXPECT_EQ(shell.deviceErrors, (std::vector<QString>{QStringLiteral("'abc' is not a valid floating point value."),
                                                        QStringLiteral("'16x1' is not a valid integer value.")}))
        << "in device order";
    EXPECT_EQ(grid.Row(1), (std::vector<Text>{"---", "--- C\xB0", "---", "--- C\xB0", "---", " -- ", " --  ",
                                              " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " Hiba! "}));
    EXPECT_EQ(grid.Cell(13, 2), " OK ");
    EXPECT_EQ(grid.Cell(0, 3), " --  ");
    ASSERT_EQ(log.calls.size(), 3u);
    EXPECT_EQ(log.calls[0].model, "Dravon5-2");
    EXPECT_EQ(log.calls[0].readings[2], "--- C\xB0");

    // Polled again at the next poll, as is the rest.
    ASSERT_TRUE(Poll());
    EXPECT_EQ(broken.Requests(), 2 * 5);
    EXPECT_EQ(good.Requests(), 2 * 7);
    EXPECT_EQ(shell.deviceErrors.size(), 4u);
}

TEST_F(PollEngineTest, TimerEventsRunDuringAPollOfInstantAnswers)
{
    std::vector<std::unique_ptr<ScriptedAgent>> agents;
    for (int i = 0; i < MaxDevices; ++i) {
        agents.push_back(std::make_unique<ScriptedAgent>(NewThermometer(6, "Gyors" + std::to_string(i))));
        AddDevice(agents.back()->port());
    }
    int beatsWhilePolling = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (engine.IsPolling())
            ++beatsWhilePolling;
    });
    beat.start(1);
    for (int poll = 0; poll < 10; ++poll)
        ASSERT_TRUE(Poll());
    EXPECT_GT(beatsWhilePolling, 0) << "the event loop ran between the answers";
    EXPECT_EQ(log.calls.size(), 10u * MaxDevices);
    EXPECT_EQ(queries.asked, 10 * MaxDevices * 15);
}

TEST_F(PollEngineTest, StopInThePollSendsNothingMoreAndWritesNoRecordAfterIt)
{
    std::vector<std::unique_ptr<ScriptedAgent>> agents;
    for (int i = 0; i < 6; ++i) {
        agents.push_back(std::make_unique<ScriptedAgent>(NewThermometer(6, "Eszkoz" + std::to_string(i))));
        agents.back()->SetDelay(std::chrono::microseconds(300 + 500 * i));
        AddDevice(agents.back()->port());
    }
    int askedAtStop = -1;
    std::size_t recordsAtStop = 0;
    QObject::connect(&engine, &PollEngine::RowReady, [&] {
        if (askedAtStop < 0) {
            engine.Stop();
            askedAtStop = queries.asked;
            recordsAtStop = log.calls.size();
        }
    });
    engine.Timer1Timer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return askedAtStop >= 0; }, 5000));
    QTest::qWait(300);

    EXPECT_EQ(queries.asked, askedAtStop) << "nothing more is asked";
    EXPECT_EQ(log.calls.size(), recordsAtStop);
    EXPECT_EQ(pollsFinished, 0);
    EXPECT_EQ(engine.State(), PollState::Ending);
    EXPECT_TRUE(devices.IsShutDown());
    EXPECT_EQ(devices.OpenSockets(), 0);
    int received = 0;
    for (const auto& agent : agents)
        received += agent->Requests();
    EXPECT_EQ(received, askedAtStop) << "each request asked was sent, none after";
    engine.Timer1Timer();
    EXPECT_EQ(queries.asked, askedAtStop) << "no poll after the end";
}

} // namespace
