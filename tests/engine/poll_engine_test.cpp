// The poll engine asking every device at once over its real channels, the
// devices being scripted agents on 127.0.0.1 that answer at different
// speeds, fall silent, refuse or answer late.
#include "polling/device_identification.h"
#include "polling/device_models.h"
#include "polling/poll_engine.h"
#include "snmp/snmp_devices.h"
#include "snmp/snmp_message.h"
#include "tests/poll/poll_fakes.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/loopback_udp.h"

#include <QCoreApplication>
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
    void ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
             Done done) override
    {
        // Counted before it is passed on, so a count read from a callback that runs inside ask
        // already includes this request.
        ++asked;
        inner_.ask(device, kind, host, community, oid, port, std::move(done));
    }
    void cancel(int device) override { inner_.cancel(device); }
    void beginPoll() override
    {
        ++pollsBegun;
        inner_.beginPoll();
    }
    void shutdown() override { inner_.shutdown(); }

    int asked = 0;
    int pollsBegun = 0;

private:
    DeviceQueries& inner_;
};

// Builds the bytes a scripted agent should have received for one OID. The community must stay the
// one addDevice gives, since whole messages are compared.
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
    const DeviceModel* known = FindModel(model);
    // An unknown model such as "---" gets an empty readout, which leaves just the three
    // identification requests. For a known one readoutEntries caps the list: 12 entries of
    // Dravon5-6 give 3 + 12 = 15 requests.
    const auto entries = known ? known->readout(generation) : std::span<const SensorEntry>();
    for (std::size_t i = 0; i < std::min(readoutEntries, entries.size()); ++i)
        requests.push_back(Request(entries[i].oid));
    return requests;
}

// Expected numbers are written with a point and switched to the system locale's decimal sign, as
// the cells are: "22.5" becomes "22,5" where that sign is a comma, and "24" stays as it is.
Text Tenths(const char* text)
{
    return Text(text).replace('.', QLocale::system().decimalPoint().toLatin1());
}

Text Celsius(const char* text)
{
    // The degree sign is one Latin-1 byte here; its two-byte UTF-8 form would not compare equal.
    return Tenths(text) + " C\xB0";
}

// Counts this process's descriptors through Linux's /proc. Sockets appear there as links with no
// file behind them, which QDir lists only with the System filter. Reading the folder takes a
// descriptor too, so compare two counts rather than trust one.
int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Wires a real engine to real channels, with the counter between them and a recorder on each
// output. A test adds its devices, runs poll() and then compares what the agents received with the
// rows, errors and records collected.
class PollEngineTest : public ::testing::Test {
protected:
    PollEngineTest()
    {
        // The scripted times are chosen around this wait: delays up to 20 ms stay inside it, while
        // answers late by 320 or 450 ms miss it. Changing it means changing those too.
        devices.setReceiveTimeout(300);
        engine.setRecordWriter(log.writer());
    }

    void addDevice(std::uint16_t port) { addDevice(QByteArray::number(port)); }
    void addDevice(const Text& port)
    {
        // The whole list is handed over again with each device, so a device's index in rows and
        // records is the order of the addDevice calls.
        addresses.push_back({"127.0.0.1", "public", port});
        engine.setDevices(addresses);
    }

    // Starts a poll; true once it ended.
    bool poll(int ms = 15000)
    {
        // Finished polls pile up in the watch over a test, so the end of this one shows as growth
        // past the count taken before the start.
        const std::size_t before = watch.pollsFinished.size();
        engine.startPoll();
        return QTest::qWaitFor([&] { return watch.pollsFinished.size() > before; }, ms);
    }

    // The text of a cell of the device's last row.
    Text cell(int column, int device) { return watch.rows[device].texts[std::size_t(column)]; }

    // The order of the members matters: the counter is built on the devices, the engine on the
    // counter and the clock, and the watch on the engine, so each must come after what it is
    // given.
    SnmpDevices devices;
    CountingQueries queries{devices};
    TestClock clock;
    PollEngine engine{queries, clock};
    RecordingWriter log;
    EngineWatch watch{engine};
    std::vector<DeviceAddress> addresses;
};

TEST_F(PollEngineTest, EveryDeviceIsAskedInItsOwnOrderAndRecordsComeOutInDeviceOrder)
{
    ScriptedAgent slow(NewThermometer(4, "Lassu"));
    slow.setDelay(20ms);
    ScriptedAgent fast(NewThermometer(2, "Gyors"));
    ScriptedAgent lan(OldTwoSensor("Lan", 5));
    lan.setDelay(700us);
    ScriptedAgent silent(NewThermometer(4, "Csend"));
    silent.setFault(Fault::Silent);
    const std::uint16_t refusing = ClosedPort();
    ScriptedAgent fading(NewThermometer(6, "Elhalo"));
    fading.silenceAfter(13);   // the last two names go unanswered
    ScriptedAgent late(NewThermometer(4, "Keso"));
    late.setLateBy(450);       // after its 300 ms wait, while the next value is asked
    late.setFault(Fault::Late, NewValueOid(1));
    // This order fixes the device numbers used below: 0 slow, 1 fast, 2 lan, 3 silent, 4 refusing,
    // 5 fading, 6 late.
    for (std::uint16_t port : {slow.port(), fast.port(), lan.port(), silent.port(), refusing, fading.port(),
                               late.port()})
        addDevice(port);

    ASSERT_TRUE(poll());

    // Within a turn nothing changed: the same requests, byte for byte, in
    // the same order, and never two at once.
    EXPECT_EQ(slow.received(), TurnRequests("Dravon5-4", "new", 8));
    EXPECT_EQ(fast.received(), TurnRequests("Dravon5-2", "new", 4));
    EXPECT_EQ(lan.received(), TurnRequests("Dravon5-2", "old", 4));
    // Silence on the name does not cut identification short: all three requests still go out, and
    // with no model known no readout follows.
    EXPECT_EQ(silent.received(), TurnRequests("---", "---", 0));
    // The readout asks the six values before the six names, so 13 answers cover 3 + 6 + 4
    // requests: each value and the names up to "Elhalo 4". Names 5 and 6 are still asked, hence 15
    // requests, and show as "---" in columns 9 and 11.
    EXPECT_EQ(fading.received(), TurnRequests("Dravon5-6", "new", 12));
    EXPECT_EQ(late.received(), TurnRequests("Dravon5-4", "new", 8));
    EXPECT_EQ(slow.overlapping(), 0);
    EXPECT_EQ(lan.overlapping(), 0);

    EXPECT_EQ(watch.rows[0].styles[13], CellStyles::Normal);
    EXPECT_EQ(cell(13, 0), " OK ");
    EXPECT_EQ(cell(8, 0), Celsius("24"));
    EXPECT_EQ(watch.rows[1], RowOf({"Gyors", "Gyors 1", "---", Celsius("21"), "Gyors 2", Celsius("22"), " -- ", " -- ",
                                    " -- ", " -- ", " -- ", " -- ", " -- ", " OK "},
                                   CellStyles::Normal));
    EXPECT_EQ(cell(5, 2), Celsius("22.5"));
    EXPECT_EQ(cell(13, 3), " Hiba! ");
    EXPECT_EQ(cell(13, 4), " Hiba! ");
    EXPECT_EQ(cell(12, 5), Celsius("26")) << "the values came before it fell silent";
    EXPECT_EQ(cell(7, 5), "Elhalo 4");
    EXPECT_EQ(cell(9, 5), "---");
    EXPECT_EQ(cell(11, 5), "---");
    // The late answer to the first value arrived while the second was
    // asked: it is not taken for the second.
    EXPECT_EQ(cell(2, 6), "--- C\xB0");
    EXPECT_EQ(cell(4, 6), Celsius("22"));
    EXPECT_EQ(cell(6, 6), Celsius("23"));

    // Rows as turns end, records in device order whatever that order was.
    ASSERT_EQ(watch.rowOrder.size(), 7u);
    const auto position = [&](int device) {
        return std::find(watch.rowOrder.begin(), watch.rowOrder.end(), device);
    };
    // The slow device's turn is 3 + 8 = 11 requests, one at a time at 20 ms each, so some 220 ms;
    // the fast one has 7 with no delay set.
    EXPECT_LT(position(1), position(0)) << "the fast device's row did not wait for the slow one";
    ASSERT_EQ(log.records.size(), 7u);
    for (int device = 0; device < 7; ++device) {
        SCOPED_TRACE(device);
        EXPECT_EQ(log.records[std::size_t(device)].device, device);
        EXPECT_EQ(log.records[std::size_t(device)].host, "127.0.0.1");
    }
    EXPECT_EQ(log.records[0].model, "Dravon5-4");
    EXPECT_EQ(log.records[0].readings[4], Tenths("24"));
    EXPECT_EQ(log.records[3].model, "---");
    EXPECT_EQ(log.records[6].readings[1], "---");
    EXPECT_EQ(engine.state(), PollState::Counting);
    // Silence, refusal and lateness are shown in the cells and are not reported as errors; the
    // test of broken values below shows what is.
    EXPECT_TRUE(watch.errors.empty());
}

TEST_F(PollEngineTest, SocketsDoNotPileUpFromPollToPollAndALateAnswerStaysOutOfTheNextPoll)
{
    ScriptedAgent first(OldTwoSensor("Elso"));
    // The last readout entry's answer comes after its wait, just as the
    // next poll asks the name.
    ScriptedAgent late(NewThermometer(2, "Keso"));
    late.setLateBy(320);
    late.setFault(Fault::Late, NewNameOid(2));
    addDevice(first.port());
    addDevice(late.port());

    ASSERT_TRUE(poll());
    // Taken after the first poll, so that whatever is opened once and kept is already in the
    // count, and only growth from poll to poll shows.
    const int descriptors = OpenDescriptors();
    EXPECT_EQ(devices.openSockets(), 1) << "the poll's devices share one socket";
    for (int round = 2; round <= 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(poll());
        EXPECT_EQ(cell(0, 1), "Keso") << "the late sensor name is not taken for the device name";
        EXPECT_EQ(cell(4, 1), "---");
        // A missing sensor name leaves its own cell at "---" and does not fail the device.
        EXPECT_EQ(cell(13, 1), " OK ");
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(devices.openSockets(), 1);
    // Four polls of 3 identification and 4 readout requests each; the unanswered one is not sent
    // again.
    EXPECT_EQ(late.received().size(), 4u * 7u);
    EXPECT_EQ(queries.pollsBegun, 4) << "the channels hear of every poll";
}

TEST_F(PollEngineTest, AnErrorEndsItsDeviceTurnOnlyAndTheOthersGoOn)
{
    ScriptedAgent::Values values = NewThermometer(2, "Szam");
    // The second value answers with text that is no number, so the turn fails after name,
    // description, object id and first value have been answered.
    values[NewValueOid(2)] = OctetString("abc");
    ScriptedAgent broken(values);
    ScriptedAgent good(NewThermometer(2, "Jo"));
    addDevice(broken.port());
    addDevice(good.port());
    addDevice("16x1");

    ASSERT_TRUE(poll());

    EXPECT_EQ(watch.errorTexts(), (std::vector<QString>{QStringLiteral("'abc' is not a valid floating point value."),
                                                        QStringLiteral("'16x1' is not a valid integer value.")}))
        << "in device order";
    // Three devices on one host: a silent one's port tells it from the others.
    const std::string brokenLabel = "127.0.0.1:" + std::to_string(broken.port());
    // The failed row keeps nothing of what was read before the error: neither the name "Szam" nor
    // the first value is shown.
    EXPECT_EQ(watch.rows[0], RowOf({brokenLabel.c_str(), "--- C\xB0", "---", "--- C\xB0", "---", " -- ", " --  ", " --  ", " --  ",
                                    " --  ", " --  ", " --  ", " --  ", " Hiba! "},
                                   CellStyles::Failed));
    EXPECT_EQ(cell(13, 1), " OK ");
    EXPECT_EQ(cell(0, 2), "127.0.0.1:16x1") << "no name: the host, and the port as written";
    ASSERT_EQ(log.records.size(), 3u);
    EXPECT_EQ(log.records[0].model, "Dravon5-2");
    EXPECT_EQ(log.records[0].readings[2], "--- C\xB0");

    // Polled again at the next poll, as is the rest.
    ASSERT_TRUE(poll());
    // Five requests a poll: three of identification, then both values. The error on the second
    // value ends the turn before the two sensor names are asked, while the good device gets its
    // full 7.
    EXPECT_EQ(broken.requests(), 2 * 5);
    EXPECT_EQ(good.requests(), 2 * 7);
    EXPECT_EQ(watch.errors.size(), 4u);
}

TEST_F(PollEngineTest, TimerEventsRunDuringAPollOfInstantAnswers)
{
    std::vector<std::unique_ptr<ScriptedAgent>> agents;
    for (int i = 0; i < MaxDevices; ++i) {
        agents.push_back(std::make_unique<ScriptedAgent>(NewThermometer(6, "Gyors" + std::to_string(i))));
        addDevice(agents.back()->port());
    }
    int beatsWhilePolling = 0;
    QTimer beat;
    // The beat can be delivered only when control returns to the event loop. Counting just the
    // beats that fall inside a poll keeps those between polls from passing the test.
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (engine.isPolling())
            ++beatsWhilePolling;
    });
    beat.start(1);
    for (int round = 0; round < 10; ++round)
        ASSERT_TRUE(poll());
    EXPECT_GT(beatsWhilePolling, 0) << "the event loop ran between the answers";
    EXPECT_EQ(log.records.size(), 10u * MaxDevices);
    EXPECT_EQ(queries.asked, 10 * MaxDevices * 15);
}

TEST_F(PollEngineTest, StopInThePollSendsNothingMoreAndWritesNoRecordAfterIt)
{
    std::vector<std::unique_ptr<ScriptedAgent>> agents;
    for (int i = 0; i < 6; ++i) {
        agents.push_back(std::make_unique<ScriptedAgent>(NewThermometer(6, "Eszkoz" + std::to_string(i))));
        // Delays run from 300 to 2800 microseconds in steps of 500, so the devices are at
        // different points of their turns when the first row comes.
        agents.back()->setDelay(std::chrono::microseconds(300 + 500 * i));
        addDevice(agents.back()->port());
    }
    int askedAtStop = -1;
    std::size_t recordsAtStop = 0;
    QObject::connect(&engine, &PollEngine::rowReady, [&] {
        // Only the first row stops the engine, -1 meaning not stopped yet. The slot runs directly
        // inside the signal, so stop() is called while the engine is still reporting a row. The
        // counts are read after it returns, so they include anything stop() itself set off.
        if (askedAtStop < 0) {
            engine.stop();
            askedAtStop = queries.asked;
            recordsAtStop = log.records.size();
        }
    });
    engine.startPoll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return askedAtStop >= 0; }, 5000));
    const auto received = [&] {
        int requests = 0;
        for (const auto& agent : agents)
            requests += agent->requests();
        return requests;
    };
    // Every request asked before the stop reaches its agent, whose answer
    // then comes back to a closed socket.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received() >= askedAtStop; }, 5000));
    // Gives stray answers and wrongly queued work a chance to run before the counts are compared;
    // without it a late request could go unnoticed.
    for (int pass = 0; pass < 50; ++pass)
        QCoreApplication::processEvents();

    EXPECT_EQ(queries.asked, askedAtStop) << "nothing more is asked";
    EXPECT_EQ(received(), askedAtStop) << "each request asked was sent, none after";
    EXPECT_EQ(log.records.size(), recordsAtStop);
    // A stopped poll never reports its end, so poll() would time out here; hence the bare
    // startPoll() above.
    EXPECT_TRUE(watch.pollsFinished.empty());
    EXPECT_EQ(engine.state(), PollState::Ending);
    EXPECT_TRUE(devices.isShutDown());
    EXPECT_EQ(devices.openSockets(), 0);
    engine.startPoll();
    EXPECT_EQ(queries.asked, askedAtStop) << "no poll after the end";
    EXPECT_EQ(watch.pollsStarted, 1);
}

} // namespace
