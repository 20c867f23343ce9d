// The poll engine against scripted queries: every request it asks checked
// against a per-device script, the replies handed over from the event loop.
// The rows and records of each device, errors within a turn, polls asked for
// during a poll, the ways a poll ends early, and the time a turn ended.
#include "polling/poll_engine.h"
#include "tests/poll/poll_fakes.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using Readout = std::vector<std::pair<QueryKind, QByteArray>>;

// The readout of a two-sensor device of the old generation.
const Readout TwoSensorOld = {
    {QueryKind::Tenths, "1.3.6.1.4.1.17095.4.1.3.2.0"},
    {QueryKind::Tenths, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {QueryKind::Text, "1.3.6.1.4.1.17095.4.1.4.2.0"},
    {QueryKind::Text, "1.3.6.1.4.1.17095.4.1.4.3.0"},
};
// The order is part of the expectation: the four temperatures are asked first, then the four
// texts. With the prefix "r" the replies become r1 to r4 and r5 to r8, so a swapped request or
// cell shows up in the checks.
const Readout FourSensorNew = {
    {QueryKind::Tenths, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"},
    {QueryKind::Tenths, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {QueryKind::Tenths, "1.3.6.1.4.1.43007.2.1.1.1.1.3.1.0"},
    {QueryKind::Tenths, "1.3.6.1.4.1.43007.2.1.1.1.1.4.1.0"},
    {QueryKind::Text, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},
    {QueryKind::Text, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
    {QueryKind::Text, "1.3.6.1.4.1.43007.2.1.1.2.1.3.0"},
    {QueryKind::Text, "1.3.6.1.4.1.43007.2.1.1.2.1.4.0"},
};

// What the grid shows for a two-sensor device that gave no name or failed in mid-turn. Cells are
// compared character by character, so the blanks matter: column 5 has one after the dashes,
// columns 6 to 12 have two. The "---" in column 0 is replaced through WithHost before a row is
// compared.
const GridRow TwoSensorFailureRow = RowOf({"---", "--- C\xB0", "---", "--- C\xB0", "---", " -- ", " --  ", " --  ",
                                           " --  ", " --  ", " --  ", " --  ", " --  ", " Hiba! "},
                                          CellStyles::Failed);
// The same failure as the log receives it: thirteen slots, the first six filled and the last seven
// empty. Unlike the row, the record keeps "---" as the name, since the host has a field of its own
// there.
const ReadingSlots TwoSensorPlaceholders{"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "", "", "", "", "", "",
                                         ""};

// A time as it reads in a failure message.
QString Shown(const QDateTime& at)
{
    // Milliseconds are needed: the timing test tells turns apart by offsets such as 400 and 3400
    // ms.
    return at.toString(Qt::ISODateWithMs);
}

// The row of a failed device whose model was not recognised, so no column is laid out for a
// sensor.
GridRow NeutralFailureRow()
{
    std::vector<Text> texts(GridColumns, " --  ");
    // Column 13 is the last one and holds the status; the host goes into column 0 later, through
    // WithHost.
    texts[13] = " Hiba! ";
    return RowOf(texts, CellStyles::Failed);
}

// A silent device's row names its host where its name would be.
GridRow WithHost(GridRow row, const Text& host)
{
    // The row was taken by value, so the shared constants stay unchanged.
    row.texts[0] = host;
    return row;
}

// One engine over scripted devices on 10.0.0.1, 10.0.0.2, ...
struct Rig : EngineRig {
    // The port is given twice: as the text the engine gets from the device list, and as the number
    // its requests must then carry. Keeping both lets a test check the conversion instead of
    // repeating it.
    int addDevice(const Text& port = "161", int portNumber = 161)
    {
        // Taken before the push, so the first device is 0 and the number is also the index into
        // addresses.
        const int device = int(addresses.size());
        addresses.push_back(TestDevice(device, port));
        portNumbers[device] = portNumber;
        // The engine is handed the whole list again after each addition, so a test adds its
        // devices before it polls.
        engine.setDevices(addresses);
        return device;
    }

    // Builds the request the engine should send to this device, together with the reply to hand
    // back. The device must come from addDevice: an unknown number would index past addresses.
    Exchange ask(int device, QueryKind kind, const QByteArray& oid, const Text& reply)
    {
        const DeviceAddress& address = addresses[std::size_t(device)];
        return MakeExchange(address.host, address.community, portNumbers[device], kind, oid, reply);
    }

    // Scripts the three requests that open a turn, in the order they must arrive: name,
    // description, object id. All three are asked even when the name gets no answer, so a silent
    // device still costs three requests.
    void expectIdentify(int device, const Text& name, const Text& description, const Text& objectId)
    {
        queries.expect(device, ask(device, QueryKind::Text, NameOid, name));
        queries.expect(device, ask(device, QueryKind::Text, DescriptionOid, description));
        queries.expect(device, ask(device, QueryKind::Text, ObjectIdOid, objectId));
    }

    // Replies "<prefix>1", "<prefix>2", ... in readout order.
    void expectReadout(int device, const Readout& entries, const Text& prefix)
    {
        // The replies are labels, not numbers: "v" over TwoSensorOld gives v1 and v2 for the
        // temperatures, v3 and v4 for the texts. The engine passes them on as text, so each cell
        // can be traced back to its request.
        for (std::size_t i = 0; i < entries.size(); ++i)
            queries.expect(device,
                           ask(device, entries[i].first, entries[i].second, prefix + QByteArray::number(int(i) + 1)));
    }

    // A full turn of seven requests: three to identify the device and four to read it out.
    void expectAnsweredTwoSensor(int device)
    {
        expectIdentify(device, "dev" + QByteArray::number(device), "<Dravon5-2>", "1.3.6.1.4.1.17095");
        expectReadout(device, TwoSensorOld, "v");
    }

    // With no description there is no model, so no readout is scripted; the device ends in
    // NeutralFailureRow.
    void expectSilent(int device) { expectIdentify(device, NoValue, NoValue, NoValue); }

    // Indexed by device number. It can be longer than the engine's own list, which stops at
    // MaxDevices.
    std::vector<DeviceAddress> addresses;
    std::map<int, int> portNumbers;
};

// GoogleTest builds a new fixture for each test, so scripts, records and counters start empty.
// Tests that need a new rig for each case of a loop use plain TEST and a local Rig instead.
class PollEngineScriptTest : public ::testing::Test {
protected:
    Rig m;
};

// When a poll is told finished, every record is written and the engine
// takes the next poll: the countdown that starts then is not lost.
TEST_F(PollEngineScriptTest, PollFinishesAfterTheLastRecordReadyForTheNext)
{
    m.expectSilent(m.addDevice());
    m.expectSilent(m.addDevice());
    int finishedChecks = 0;
    QObject::connect(&m.engine, &PollEngine::pollFinished, [this, &finishedChecks](const QDateTime& at) {
        ++finishedChecks;
        // The rig's watch must have counted this poll before this check runs: one finished poll
        // with two devices means 2 records, two polls mean 4.
        EXPECT_EQ(2u * m.watch.pollsFinished.size(), m.log.records.size()) << "both records of each poll";
        EXPECT_EQ(PollState::Counting, m.engine.state());
        // The clock is read inside the signal, so the time told must be that of this very moment.
        EXPECT_EQ(Shown(m.clock.now()), Shown(at));
    });

    ASSERT_TRUE(m.poll());
    // Moves the second poll a minute on, so that a finish time left over from the first would not
    // match.
    m.clock.advance(60'000);
    // A script is used up as it is answered, so each poll needs its own.
    m.expectSilent(0);
    m.expectSilent(1);
    ASSERT_TRUE(m.poll());

    EXPECT_EQ(2, finishedChecks);
    EXPECT_EQ(2u, m.watch.pollsFinished.size());
    EXPECT_EQ(2, m.watch.pollsStarted);
    EXPECT_EQ(2, m.queries.pollsBegun()) << "every poll opens the devices' channels afresh";
    EXPECT_EQ(0u, m.queries.unused());
    EXPECT_EQ(4u, m.watch.ready.size());
    EXPECT_TRUE(m.watch.errors.empty());
}

TEST_F(PollEngineScriptTest, NoDevicesStillStartsAndFinishesAPoll)
{
    // No device was added and nothing is scripted: the poll has to finish without a turn to end
    // it.
    ASSERT_TRUE(m.poll());

    EXPECT_EQ(0, m.queries.sent());
    EXPECT_EQ(1, m.watch.pollsStarted);
    EXPECT_EQ(1u, m.watch.pollsFinished.size());
    EXPECT_TRUE(m.watch.rows.empty());
    EXPECT_TRUE(m.log.records.empty());
    EXPECT_EQ(PollState::Counting, m.engine.state());
}

TEST_F(PollEngineScriptTest, DevicesAreAskedAtTheirOwnAddressAndFillTheirOwnRowAndRecord)
{
    const int four = m.addDevice("1161", 1161);
    // The dollar sign marks a hexadecimal port: A1 is 10 * 16 + 1 = 161, the number its requests
    // must carry.
    const int silent = m.addDevice("$A1", 161);
    const int other = m.addDevice();
    m.expectIdentify(four, "Konyha", "<Dravon5-4> v3", "1.3.6.1.4.1.43007");
    m.expectReadout(four, FourSensorNew, "r");
    // The name is missing but the description is not, so the model is known and its own failure
    // row is expected. No readout is scripted: without a name the sensors are not asked.
    m.expectIdentify(silent, NoValue, "<Dravon5-2>", NoValue);
    // This one gives a name but a description without a known model. It counts as answered, yet
    // nothing beyond the three opening requests is asked.
    m.expectIdentify(other, "gw", "Linux gateway", "1.3.6.1.4.1.8072");

    ASSERT_TRUE(m.poll());

    EXPECT_EQ(0u, m.queries.unused());
    ASSERT_EQ(3u, m.log.records.size());
    // The record keeps the replies in the order they were asked, temperatures before texts, with
    // the unused slots empty.
    const ReadingSlots fourSlots{"Konyha", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "", "", "", ""};
    const ReadingSlots otherSlots{"gw", "", "", "", "", "", "", "", "", "", "", "", ""};
    EXPECT_EQ(fourSlots, m.log.records[0].readings);
    EXPECT_EQ(TwoSensorPlaceholders, m.log.records[1].readings);
    EXPECT_EQ(otherSlots, m.log.records[2].readings);
    for (int device = 0; device < 3; ++device) {
        SCOPED_TRACE(device);
        EXPECT_EQ(device, m.log.records[std::size_t(device)].device);
        EXPECT_EQ(m.addresses[std::size_t(device)].host, m.log.records[std::size_t(device)].host);
    }
    // The model is the part between the angle brackets; the " v3" after it is dropped. A
    // description without such a marker is kept whole, as for the third device.
    EXPECT_EQ("Dravon5-4", m.log.records[0].model);
    EXPECT_EQ("new", m.log.records[0].generation);
    EXPECT_EQ("Dravon5-2", m.log.records[1].model);
    EXPECT_EQ("Linux gateway", m.log.records[2].model);
    EXPECT_TRUE(m.log.records[0].answered);
    EXPECT_FALSE(m.log.records[1].answered);
    EXPECT_TRUE(m.log.records[2].answered);
    ASSERT_EQ(3u, m.watch.ready.size()) << "every record is told, whether or not its device is a thermometer";

    // The row pairs what the record keeps apart: each text comes before its temperature, so r5
    // stands beside r1 and r6 beside r2. The unit is added here and is not in the record.
    EXPECT_EQ(RowOf({"Konyha", "r5", "r1 C\xB0", "r6", "r2 C\xB0", "r7", "r3 C\xB0", "r8", "r4 C\xB0", " -- ", " -- ",
                     " -- ", " -- ", " OK "},
                    CellStyles::Normal),
              m.watch.rows[four]);
    EXPECT_EQ(WithHost(TwoSensorFailureRow, m.addresses[std::size_t(silent)].host), m.watch.rows[silent]);
    EXPECT_EQ(RowOf({"gw", "", "", "", "", "", "", "", "", "", "", "", "", "nem h\xF5m\xE9r\xF5"}, CellStyles::Normal),
              m.watch.rows[other])
        << "the unrecognised device says it is no thermometer";
    EXPECT_TRUE(m.watch.errors.empty());
}

struct AnsweredCase {
    const char* label;
    Text name;
    bool answered;
};

// The comparison is exact: one blank after the three hyphens, or two hyphens fewer, already makes
// a name.
const AnsweredCase AnsweredCases[] = {
    {"a name", "Raktar", true},
    {"no name", "---", false},
    {"placeholder with a blank is a name", "--- ", true},
    {"a single hyphen is a name", "-", true},
};

TEST_F(PollEngineScriptTest, DeviceHasAnsweredExactlyWhenItsNameIsNotThePlaceholder)
{
    const int device = m.addDevice();
    for (const AnsweredCase& row : AnsweredCases) {
        SCOPED_TRACE(row.label);
        m.expectIdentify(device, row.name, "<Dravon5-2>", "1.3.6.1.4.1.17095");
        // When the name is the placeholder, a readout request would find no script, although the
        // description names a known model.
        if (row.answered)
            m.expectReadout(device, TwoSensorOld, "v");

        ASSERT_TRUE(m.poll());

        EXPECT_EQ(0u, m.queries.unused());
        // One rig serves all the cases, so the records pile up and the last one belongs to this
        // case.
        EXPECT_EQ(row.answered, m.log.records.back().answered);
        const GridRow& shown = m.watch.rows[device];
        EXPECT_EQ(row.answered ? " OK " : " Hiba! ", shown.texts[13]);
        EXPECT_EQ(row.answered ? row.name : m.addresses[std::size_t(device)].host, shown.texts[0])
            << "a silent device's row names its host";
        EXPECT_EQ(row.answered ? CellStyles::Normal : CellStyles::Failed, shown.styles[0]);
    }
}

struct TurnErrorCase {
    const char* label;
    Text port;                      // of the middle device
    // Empty when the turn fails before anything is sent, as with a port that cannot be converted.
    std::optional<QString> error;   // the reply to its second reading
    // The message as told. A full stop is added when the text lacks one, and not doubled when it
    // has one; a line break inside it stays.
    QString shown;
    // Without the host, which the test puts in.
    GridRow row;
    Text model;
};

// An error in a device's turn ends that turn: it is shown and logged as a
// silent device of the model it was recognised as (or in the neutral row
// when it never was), and the other devices are polled as usual, in this
// poll and the next.
TEST(PollEngineErrors, ErrorInATurnEndsThatTurnOnly)
{
    const TurnErrorCase cases[] = {
        {"socket error with a line break", "161", QStringLiteral("Socket Error # 10065\nNo route to host."),
         QStringLiteral("Socket Error # 10065\nNo route to host."), TwoSensorFailureRow, "Dravon5-2"},
        {"reading that is not a number", "161", QStringLiteral("'21,5C' is not a valid floating point value"),
         QStringLiteral("'21,5C' is not a valid floating point value."), TwoSensorFailureRow, "Dravon5-2"},
        {"port that is no number: nothing is sent to it", "16x1", std::nullopt,
         QStringLiteral("'16x1' is not a valid integer value."), NeutralFailureRow(), NoValue},
    };
    for (const TurnErrorCase& row : cases) {
        SCOPED_TRACE(row.label);
        Rig rm;
        const int first = rm.addDevice();
        const int failing = rm.addDevice(row.port);
        const int last = rm.addDevice();
        // Run again before each poll, since the replies are used up. The devices on either side of
        // the failing one are scripted in full, so unused() shows whether their turns went on to
        // the end.
        const auto script = [&] {
            rm.expectSilent(first);
            if (row.error) {
                rm.expectIdentify(failing, "second", "<Dravon5-2>", "1.3.6.1.4.1.17095");
                // The first reading succeeds, so there is a name and a value that the failure must
                // throw away.
                rm.queries.expect(failing, rm.ask(failing, TwoSensorOld[0].first, TwoSensorOld[0].second, "20,5"));
                Exchange broken = rm.ask(failing, TwoSensorOld[1].first, TwoSensorOld[1].second, NoValue);
                broken.error = row.error;
                rm.queries.expect(failing, std::move(broken));
            }
            rm.expectAnsweredTwoSensor(last);
        };

        for (int poll = 1; poll <= 2; ++poll) {
            SCOPED_TRACE(poll);
            script();
            ASSERT_TRUE(rm.poll());

            EXPECT_EQ(0u, rm.queries.unused()) << "the devices around the failing one are polled";
            // The error is told again in each poll, not just the first time: after the second poll
            // the list holds the same text twice.
            EXPECT_EQ(std::vector<QString>(std::size_t(poll), row.shown), rm.watch.errorTexts());
            EXPECT_EQ(failing, rm.watch.errors.back().first);
            EXPECT_EQ(PollState::Counting, rm.engine.state());
            EXPECT_EQ(std::size_t(poll), rm.watch.pollsFinished.size());
            EXPECT_EQ(WithHost(row.row, rm.addresses[std::size_t(failing)].host), rm.watch.rows[failing])
                << "nothing of the half-read values";
            EXPECT_EQ(" OK ", rm.watch.rows[last].texts[13]);
            ASSERT_EQ(std::size_t(3 * poll), rm.log.records.size());
            // Three records per poll put the middle device at index 1 in the first poll and at 3 *
            // 2 - 2 = 4 in the second.
            const DeviceTurn& record = rm.log.records[std::size_t(3 * poll - 2)];
            EXPECT_EQ(failing, record.device) << "its record keeps its place";
            EXPECT_FALSE(record.answered);
            EXPECT_EQ(row.model, record.model);
            if (row.error) {
                EXPECT_EQ(TwoSensorPlaceholders, record.readings);
            }
        }
        const int sentToFailing = int(std::count(rm.queries.order.begin(), rm.queries.order.end(), failing));
        // Three opening requests and two readings make 5 per poll, 10 over both; the bad port gets
        // none at all.
        EXPECT_EQ(row.error ? 2 * 5 : 0, sentToFailing);
    }
}

struct NestedStartCase {
    const char* label;
    // Chooses the hook in the test. As a string_view it is compared by content, where two char
    // pointers would be compared by address.
    std::string_view where;
};

const NestedStartCase NestedStarts[] = {
    {"while a query waits", "query"},
    {"while a row is told", "row"},
    {"while the record is written", "record"},
    {"while the device error is told", "error"},
    {"when the poll has started", "started"},
};

// A poll asked for while one runs (a tick queued before the countdown
// stopped, say) starts nothing.
TEST(PollEngineStarts, StartDuringAPollNeverStartsAnother)
{
    for (const NestedStartCase& row : NestedStarts) {
        SCOPED_TRACE(row.label);
        Rig rm;
        const int device = rm.addDevice();
        rm.addDevice("port");   // a device error in every poll
        // Some hooks fire more than once, for each device and again in the second poll. The flag
        // lets the first call through and is set before startPoll, so a signal sent from inside
        // that call could not come back in here.
        bool delivered = false;
        const auto nested = [&] {
            if (delivered)
                return;
            delivered = true;
            const int sent = rm.queries.sent();
            const int started = rm.watch.pollsStarted;
            rm.engine.startPoll();
            // Checked right after the call returns: the running poll has sent nothing more and no
            // second start was told.
            EXPECT_EQ(sent, rm.queries.sent());
            EXPECT_EQ(started, rm.watch.pollsStarted);
            // This holds in the "started" case too, so the channels are already open when
            // pollStarted is told.
            EXPECT_EQ(1, rm.queries.pollsBegun());
            EXPECT_TRUE(rm.engine.isPolling());
        };
        // The same seven requests as expectAnsweredTwoSensor, written out because the hook has to
        // be put on the name request before it is queued.
        const auto scriptPoll = [&](bool withHook) {
            Exchange name = rm.ask(device, QueryKind::Text, NameOid, "dev0");
            if (withHook && row.where == "query")
                name.whileWaiting = nested;
            rm.queries.expect(device, std::move(name));
            rm.queries.expect(device, rm.ask(device, QueryKind::Text, DescriptionOid, "<Dravon5-2>"));
            rm.queries.expect(device, rm.ask(device, QueryKind::Text, ObjectIdOid, "1.3.6.1.4.1.17095"));
            rm.expectReadout(device, TwoSensorOld, "v");
        };
        scriptPoll(true);
        if (row.where == "row")
            QObject::connect(&rm.engine, &PollEngine::rowReady, nested);
        // The hook must still return true: a false from the log would end the poll for good.
        if (row.where == "record")
            rm.log.result = [&](const DeviceTurn&) {
                nested();
                return true;
            };
        // A device error arrives with its record, so the hook waits for the turn whose error text
        // is set.
        if (row.where == "error")
            QObject::connect(&rm.engine, &PollEngine::recordReady, [&](const DeviceTurn& turn) {
                if (!turn.error.isEmpty())
                    nested();
            });
        if (row.where == "started")
            QObject::connect(&rm.engine, &PollEngine::pollStarted, nested);

        ASSERT_TRUE(rm.poll());

        EXPECT_TRUE(delivered);
        EXPECT_EQ(0u, rm.queries.unused());
        // All seven went to the first device; the one with the bad port adds a record but no
        // request.
        EXPECT_EQ(7, rm.queries.sent());
        EXPECT_EQ(2u, rm.log.records.size());
        EXPECT_EQ(PollState::Counting, rm.engine.state());
        EXPECT_EQ(1, rm.watch.pollsStarted);
        EXPECT_EQ(1u, rm.watch.pollsFinished.size());

        // The next poll runs as usual.
        scriptPoll(false);
        ASSERT_TRUE(rm.poll());
        EXPECT_EQ(0u, rm.queries.unused());
        // Twice seven: the start asked for during the first poll was dropped, not saved up for
        // later.
        EXPECT_EQ(14, rm.queries.sent());
        EXPECT_EQ(2u, rm.watch.pollsFinished.size());
    }
}

TEST_F(PollEngineScriptTest, FailedRecordWriteEndsThePollAtOnce)
{
    m.expectSilent(m.addDevice());
    m.expectAnsweredTwoSensor(m.addDevice());
    m.expectSilent(m.addDevice());
    // What the log does when it fails: it has told why, and says no.
    m.log.result = [](const DeviceTurn& turn) { return turn.device < 1; };

    // poll() returns true here although pollFinished is not told, so the outcome has to be read
    // from the state below.
    ASSERT_TRUE(m.poll());

    // The refused record is counted, because the log was asked to write it; the third device's was
    // not offered.
    EXPECT_EQ(2u, m.log.records.size());
    ASSERT_EQ(1u, m.watch.ready.size()) << "the failed record is not told as written";
    EXPECT_EQ(0, m.watch.ready[0].device);
    // The row is told before its record is written, so it stands even though the write failed.
    EXPECT_EQ(" OK ", m.watch.rows[1].texts[13]);
    EXPECT_TRUE(m.watch.errors.empty());
    // Ending is final: the startPoll below leaves the counters as they are, where Counting would
    // allow another poll.
    EXPECT_EQ(PollState::Ending, m.engine.state());
    EXPECT_TRUE(m.queries.isShutDown());
    EXPECT_TRUE(m.watch.pollsFinished.empty());

    const int sent = m.queries.sent();
    m.engine.startPoll();
    m.settle();
    EXPECT_EQ(2u, m.log.records.size());
    EXPECT_EQ(sent, m.queries.sent()) << "no poll after the end";
    EXPECT_EQ(1, m.watch.pollsStarted);
    EXPECT_EQ(0, m.queries.askedAfterShutdown());
}

// Stopped while a reply is awaited: the next request is never sent, every
// device's outstanding one is dropped, and no record follows.
TEST_F(PollEngineScriptTest, StopDuringATurnSendsNothingMore)
{
    const int first = m.addDevice();
    const int second = m.addDevice();
    m.queries.expect(first, m.ask(first, QueryKind::Text, NameOid, "elso"));
    m.queries.expect(first, m.ask(first, QueryKind::Text, DescriptionOid, "<Dravon5-6>"));
    // Stays -1 if the hook does not run, which the check after the poll catches.
    int sentAtEnd = -1;
    Exchange closing = m.ask(first, QueryKind::Text, ObjectIdOid, "1.3.6.1.4.1.17095");
    // The stop comes during the last opening request. The name and the model are known by then, so
    // without it the six-sensor readout would be next.
    closing.whileWaiting = [this, &sentAtEnd] {
        m.engine.stop();
        // Counted at the moment of the stop, not written as a fixed number: the second device is
        // polled at the same time and has sent requests of its own.
        sentAtEnd = m.queries.sent();
    };
    m.queries.expect(first, std::move(closing));
    m.expectAnsweredTwoSensor(second);

    ASSERT_TRUE(m.poll());
    m.settle();

    ASSERT_GE(sentAtEnd, 0);
    EXPECT_EQ(sentAtEnd, m.queries.sent()) << "nothing is asked once stopped";
    EXPECT_TRUE(m.queries.isShutDown());
    EXPECT_EQ(PollState::Ending, m.engine.state());
    EXPECT_TRUE(m.log.records.empty());
    EXPECT_TRUE(m.watch.pollsFinished.empty());
    EXPECT_TRUE(m.watch.errors.empty());

    m.engine.startPoll();
    m.settle();
    EXPECT_EQ(sentAtEnd, m.queries.sent()) << "no poll after the end";
    EXPECT_EQ(0, m.queries.askedAfterShutdown());
}

TEST_F(PollEngineScriptTest, TwentyDevicesArePolledAndATwentyFirstIsNeverAsked)
{
    for (int device = 0; device < MaxDevices; ++device)
        m.expectSilent(m.addDevice());
    // Nothing is scripted for it, and the request count below has no room for it.
    m.addDevice();   // beyond the grid's rows

    ASSERT_TRUE(m.poll());

    EXPECT_EQ(std::size_t(MaxDevices), m.engine.devices().size());
    EXPECT_EQ(0u, m.queries.unused());
    // Each silent device gets its three opening requests and nothing more.
    EXPECT_EQ(3 * MaxDevices, m.queries.sent());
    ASSERT_EQ(std::size_t(MaxDevices), m.log.records.size());
    for (int device = 0; device < MaxDevices; ++device) {
        SCOPED_TRACE(device);
        EXPECT_EQ(device, m.log.records[std::size_t(device)].device);
        EXPECT_EQ(WithHost(NeutralFailureRow(), m.addresses[std::size_t(device)].host), m.watch.rows[device]);
    }
    // Rows are keyed from 0, so MaxDevices itself is the number of the device left out.
    EXPECT_EQ(0u, m.watch.rows.count(MaxDevices));
    EXPECT_EQ(1u, m.watch.pollsFinished.size());
}

// A device listed after a slow silent one ends its turn first; its record
// waits for the silent device's, but carries the time its own turn ended.
TEST_F(PollEngineScriptTest, TurnCarriesTheTimeItEndedNotTheTimeItsRecordWasWritten)
{
    const QDateTime start = m.clock.now();
    const int silent = m.addDevice();
    const int answering = m.addDevice();
    m.queries.expect(silent, m.ask(silent, QueryKind::Text, NameOid, NoValue));
    m.queries.expect(silent, m.ask(silent, QueryKind::Text, DescriptionOid, NoValue));
    // Its last wait runs out only after the other device's turn is over.
    Exchange timedOut = m.ask(silent, QueryKind::Text, ObjectIdOid, NoValue);
    // Holds the reply back until the other device's row has been told, which fixes the order of
    // the two turns.
    timedOut.heldUntil = [this, answering] { return m.watch.rows.count(answering) > 0; };
    // Runs once the reply is let go, so these 3000 ms come after the other turn's 400.
    timedOut.whileWaiting = [this] { m.clock.advance(3000); };
    m.queries.expect(silent, std::move(timedOut));
    m.expectIdentify(answering, "Raktar", "<Dravon5-2>", "1.3.6.1.4.1.17095");
    for (const auto& [kind, oid] : TwoSensorOld) {
        Exchange reading = m.ask(answering, kind, oid, "21,5");
        // Four readings of 100 ms each make 400 ms; the opening requests take no time on this
        // clock.
        reading.whileWaiting = [this] { m.clock.advance(100); };
        m.queries.expect(answering, std::move(reading));
    }
    std::vector<QString> writtenAt;
    // Notes the clock at each write, to set against the time the turn itself carries.
    m.log.result = [this, &writtenAt](const DeviceTurn&) {
        writtenAt.push_back(Shown(m.clock.now()));
        return true;
    };

    ASSERT_TRUE(m.poll());

    EXPECT_EQ(0u, m.queries.unused());
    EXPECT_EQ((std::vector<int>{answering, silent}), m.watch.rowOrder) << "each row is told as its turn ends";
    ASSERT_EQ(2u, m.log.records.size());
    EXPECT_EQ(silent, m.log.records[0].device);
    // 400 ms for the other device's readings and 3000 ms for this one's last wait.
    EXPECT_EQ(Shown(start.addMSecs(3400)), Shown(m.log.records[0].at));
    EXPECT_EQ(answering, m.log.records[1].device);
    EXPECT_EQ(Shown(start.addMSecs(400)), Shown(m.log.records[1].at)) << "when its own turn ended";
    // Both records are written at the same moment: the second was ready long before and follows as
    // soon as the first is out.
    EXPECT_EQ((std::vector<QString>{Shown(start.addMSecs(3400)), Shown(start.addMSecs(3400))}), writtenAt);
    ASSERT_EQ(2u, m.watch.ready.size());
    EXPECT_EQ(Shown(start.addMSecs(400)), Shown(m.watch.ready[1].at));
    ASSERT_EQ(1u, m.watch.pollsFinished.size());
    // The poll ends with its slowest device, not with the last one in the list.
    EXPECT_EQ(Shown(start.addMSecs(3400)), Shown(m.watch.pollsFinished[0]));
}

} // namespace
