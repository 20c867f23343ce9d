// The poll engine against scripted queries: every request it asks checked
// against a per-device script, the replies handed over from the event loop.
// The countdown, the rows and records of each device, errors within a turn,
// ticks that arrive during a poll, and the ways a poll ends early.
#include "polling/poll_captions.h"
#include "polling/poll_engine.h"
#include "tests/poll/poll_fakes.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

const QByteArray Name = "1.3.6.1.2.1.1.5.0";
const QByteArray Description = "1.3.6.1.2.1.1.1.0";
const QByteArray ObjectId = "1.3.6.1.2.1.1.2.0";

using Readout = std::vector<std::pair<QueryKind, QByteArray>>;

// The readout of a two-sensor device of the old generation.
const Readout TwoSensorOld = {
    {QueryKind::Tenths, "1.3.6.1.4.1.17095.4.1.3.2.0"},
    {QueryKind::Tenths, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {QueryKind::Text, "1.3.6.1.4.1.17095.4.1.4.2.0"},
    {QueryKind::Text, "1.3.6.1.4.1.17095.4.1.4.3.0"},
};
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

const std::vector<Text> TwoSensorFailureRow = {"---",    "--- C\xB0", "---",    "--- C\xB0", "---",
                                               " -- ",   " --  ",     " --  ",  " --  ",     " --  ",
                                               " --  ",  " --  ",     " --  ",  " Hiba! "};
const ReadingSlots TwoSensorPlaceholders{"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "", "", "", "", "", "",
                                         ""};

std::vector<Text> NeutralFailureRow()
{
    std::vector<Text> row(GridColumns, " --  ");
    row[13] = " Hiba! ";
    return row;
}

QString Countdown(int secondsLeft)
{
    return CountdownPrefix + QString::number(secondsLeft) + CountdownSuffix;
}

// One monitor: its state, the scripted devices, the grid, the shell and the
// log around one engine.
struct Monitor {
    Monitor() : engine(state, queries, grid, shell, log)
    {
        QObject::connect(&engine, &PollEngine::PollFinished, [this] { ++pollsFinished; });
        QObject::connect(&engine, &PollEngine::DeviceError,
                         [this](int, const QString& text) { shell.ShowDeviceError(text); });
    }

    int AddDevice(const Text& port = "161", int portNumber = 161)
    {
        const int device = state.DeviceCount++;
        portNumbers[device] = portNumber;
        state.DeviceTable[HostField][device] = "10.0.0." + QByteArray::number(device + 1);
        state.DeviceTable[CommunityField][device] = "c" + QByteArray::number(device);
        state.DeviceTable[PortField][device] = port;
        state.LoadedDeviceCount = state.DeviceCount;
        return device;
    }

    Exchange Ask(int device, QueryKind kind, const QByteArray& oid, const Text& reply)
    {
        return MakeExchange(state.DeviceTable[HostField][device], state.DeviceTable[CommunityField][device],
                            portNumbers[device], kind, oid, reply);
    }

    void ExpectIdentify(int device, const Text& name, const Text& description, const Text& objectId)
    {
        queries.Expect(device, Ask(device, QueryKind::Text, Name, name));
        queries.Expect(device, Ask(device, QueryKind::Text, Description, description));
        queries.Expect(device, Ask(device, QueryKind::Text, ObjectId, objectId));
    }

    // Replies "<prefix>1", "<prefix>2", ... in readout order.
    void ExpectReadout(int device, const Readout& entries, const Text& prefix)
    {
        for (std::size_t i = 0; i < entries.size(); ++i)
            queries.Expect(device,
                           Ask(device, entries[i].first, entries[i].second, prefix + QByteArray::number(int(i) + 1)));
    }

    void ExpectAnsweredTwoSensor(int device)
    {
        ExpectIdentify(device, "dev" + QByteArray::number(device), "<Dravon5-2>", "1.3.6.1.4.1.17095");
        ExpectReadout(device, TwoSensorOld, "v");
    }

    void ExpectSilent(int device) { ExpectIdentify(device, NoValue, NoValue, NoValue); }

    // One tick; when it starts a poll, the event loop runs until the poll
    // is over (ended or stopped).
    bool Tick()
    {
        engine.Timer1Timer();
        return QTest::qWaitFor([this] { return !engine.IsPolling(); }, 10000);
    }

    std::map<int, int> portNumbers;
    MonitorState state;
    ScriptedQueries queries;
    FakeGrid grid;
    FakeShell shell{state};
    FakeLogStep log;
    PollEngine engine;
    int pollsFinished = 0;
};

class PollEngineScriptTest : public ::testing::Test {
protected:
    Monitor m;
};

struct CountdownCase {
    const char* label;
    int period;
    std::vector<int> shown;   // the countdown of each tick
    int polls;
    int tickCountAfter;
};

const CountdownCase Countdowns[] = {
    {"three-second period", 3, {2, 1, 0, 2, 1, 0, 2}, 2, 1},
    {"one-second period polls on every tick", 1, {0, 0, 0}, 3, 0},
    {"zero period polls on every tick", 0, {-1, -1, -1}, 3, 0},
    {"negative period", -5, {-6, -6}, 2, 0},
};

TEST(PollEngineCountdown, CountdownAndPollTicks)
{
    for (const CountdownCase& row : Countdowns) {
        SCOPED_TRACE(row.label);
        Monitor rm;
        rm.state.PollPeriodTicks = row.period;

        std::vector<QString> expected;
        for (const int shown : row.shown) {
            ASSERT_TRUE(rm.Tick());
            expected.push_back(Countdown(shown));
        }

        std::vector<QString> captions;
        for (const auto& caption : rm.shell.captions)
            captions.push_back(caption.text);
        EXPECT_EQ(expected, captions);
        std::vector<bool> timer;
        for (int poll = 0; poll < row.polls; ++poll)
            timer.insert(timer.end(), {false, true});
        EXPECT_EQ(timer, rm.shell.timer);
        EXPECT_EQ(row.polls, rm.pollsFinished);
        EXPECT_EQ(row.tickCountAfter, rm.state.TickCount);
        EXPECT_EQ(PollState::Counting, rm.engine.State());
    }
}

TEST_F(PollEngineScriptTest, EndOfPollResetsCountersBeforeTheTimerRunsAgain)
{
    m.state.PollPeriodTicks = 2;
    m.ExpectSilent(m.AddDevice());
    m.ExpectSilent(m.AddDevice());
    int restarts = 0;
    m.shell.onTimerEnabled = [this, &restarts](bool enabled) {
        if (!enabled)
            return;
        ++restarts;
        EXPECT_EQ(0, m.state.TickCount);
        EXPECT_EQ(1, m.state.CurrentRow);
        EXPECT_EQ(0, m.state.CurrentDevice);
        EXPECT_EQ(PollState::Counting, m.engine.State()) << "a tick the timer delivers now is counted";
    };

    ASSERT_TRUE(m.Tick());
    EXPECT_EQ(0, m.pollsFinished);
    ASSERT_TRUE(m.Tick());

    EXPECT_EQ(1, restarts);
    EXPECT_EQ(1, m.pollsFinished);
    EXPECT_EQ((std::vector<bool>{false, true}), m.shell.timer);
    EXPECT_EQ(0u, m.queries.Unused());
    EXPECT_TRUE(m.shell.messages.empty());
    EXPECT_TRUE(m.shell.deviceErrors.empty());
}

TEST_F(PollEngineScriptTest, NoDevicesStillRestartsTheTimer)
{
    ASSERT_TRUE(m.Tick());

    EXPECT_EQ(0, m.queries.Sent());
    EXPECT_EQ((std::vector<bool>{false, true}), m.shell.timer);
    ASSERT_EQ(1u, m.shell.captions.size());
    EXPECT_EQ(Countdown(0), m.shell.captions.back().text);
    EXPECT_TRUE(m.grid.events.empty());
    EXPECT_TRUE(m.log.calls.empty());
    EXPECT_EQ(1, m.pollsFinished);
}

TEST_F(PollEngineScriptTest, DevicesAreAskedAtTheirOwnAddressAndFillTheirOwnRowAndSlots)
{
    const int four = m.AddDevice("1161", 1161);
    const int silent = m.AddDevice("$A1", 161);
    const int other = m.AddDevice();
    m.ExpectIdentify(four, "Konyha", "<Dravon5-4> v3", "1.3.6.1.4.1.43007");
    m.ExpectReadout(four, FourSensorNew, "r");
    m.ExpectIdentify(silent, NoValue, "<Dravon5-2>", NoValue);
    m.ExpectIdentify(other, "gw", "Linux gateway", "1.3.6.1.4.1.8072");
    m.state.RowReplyOk[3] = false;
    m.state.ValueFontColor = 0x0000FF;
    std::map<int, bool> lastReplyOkAtRow;
    QObject::connect(&m.engine, &PollEngine::RowReady,
                     [this, &lastReplyOkAtRow](int device) { lastReplyOkAtRow[device] = m.state.LastReplyOk; });

    ASSERT_TRUE(m.Tick());

    EXPECT_EQ(0u, m.queries.Unused());
    ASSERT_EQ(3u, m.log.calls.size());
    const ReadingSlots fourSlots{"Konyha", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "", "", "", ""};
    const ReadingSlots otherSlots{"gw", "", "", "", "", "", "", "", "", "", "", "", ""};
    EXPECT_EQ(fourSlots, m.log.calls[0].readings);
    EXPECT_EQ(TwoSensorPlaceholders, m.log.calls[1].readings);
    EXPECT_EQ(otherSlots, m.log.calls[2].readings);
    for (int device = 0; device < 3; ++device) {
        SCOPED_TRACE(device);
        EXPECT_EQ(device + 1, m.log.calls[std::size_t(device)].currentRow);
        EXPECT_EQ(device, m.log.calls[std::size_t(device)].currentDevice);
    }
    EXPECT_EQ("Dravon5-4", m.log.calls[0].model);
    EXPECT_EQ("Dravon5-2", m.log.calls[1].model);
    EXPECT_EQ("Linux gateway", m.log.calls[2].model);
    EXPECT_TRUE(lastReplyOkAtRow[four]);
    EXPECT_FALSE(lastReplyOkAtRow[silent]);
    EXPECT_EQ(0u, m.state.ValueFontColor) << "values are shown in black once asked";

    EXPECT_EQ(" OK ", m.grid.Cell(13, 1));
    EXPECT_EQ("r4 C\xB0", m.grid.Cell(8, 1));
    EXPECT_EQ(TwoSensorFailureRow, m.grid.Row(2));
    EXPECT_EQ(m.grid.Row(4), m.grid.Row(3)) << "the unrecognised device's row stays empty";
    EXPECT_TRUE(m.state.RowReplyOk[1]);
    EXPECT_FALSE(m.state.RowReplyOk[2]);
    EXPECT_FALSE(m.state.RowReplyOk[3]);

    ASSERT_EQ(2u, m.shell.captions.size());
    EXPECT_EQ(Countdown(0), m.shell.captions[0].text);
    EXPECT_FALSE(m.shell.captions[0].captionUpdating);
    EXPECT_EQ(PollCaption, m.shell.captions[1].text);
    EXPECT_TRUE(m.shell.captions[1].captionUpdating);
    EXPECT_FALSE(m.state.CaptionUpdating);
    EXPECT_EQ(1, m.state.CurrentRow);
    EXPECT_EQ(0, m.state.CurrentDevice);
}

struct AnsweredCase {
    const char* label;
    Text name;
    bool answered;
};

const AnsweredCase AnsweredCases[] = {
    {"a name", "Raktar", true},
    {"no name", "---", false},
    {"placeholder with a blank is a name", "--- ", true},
    {"a single hyphen is a name", "-", true},
};

TEST_F(PollEngineScriptTest, DeviceHasAnsweredExactlyWhenItsNameIsNotThePlaceholder)
{
    const int device = m.AddDevice();
    for (const AnsweredCase& row : AnsweredCases) {
        SCOPED_TRACE(row.label);
        m.ExpectIdentify(device, row.name, "<Dravon5-2>", "1.3.6.1.4.1.17095");
        if (row.answered)
            m.ExpectReadout(device, TwoSensorOld, "v");
        m.state.LastReplyOk = !row.answered;

        ASSERT_TRUE(m.Tick());

        EXPECT_EQ(0u, m.queries.Unused());
        EXPECT_EQ(row.answered, m.state.LastReplyOk);
        EXPECT_EQ(row.answered ? " OK " : " Hiba! ", m.grid.Cell(13, 1));
        EXPECT_EQ(row.name, m.grid.Cell(0, 1));
    }
}

struct TurnErrorCase {
    const char* label;
    Text port;                      // of the middle device
    std::optional<QString> error;   // the reply to its second reading
    QString shown;
    std::vector<Text> row;
};

// An error in a device's turn ends that turn: it is shown and logged as a
// silent device of the model it was recognised as (or in the neutral row
// when it never was), and the other devices are polled as usual, in this
// poll and the next.
TEST(PollEngineErrors, ErrorInATurnEndsThatTurnOnly)
{
    const TurnErrorCase cases[] = {
        {"socket error with a line break", "161", QStringLiteral("Socket Error # 10065\nNo route to host."),
         QStringLiteral("Socket Error # 10065\nNo route to host."), TwoSensorFailureRow},
        {"reading that is not a number", "161", QStringLiteral("'21,5C' is not a valid floating point value"),
         QStringLiteral("'21,5C' is not a valid floating point value."), TwoSensorFailureRow},
        {"port that is no number: nothing is sent to it", "16x1", std::nullopt,
         QStringLiteral("'16x1' is not a valid integer value."), NeutralFailureRow()},
    };
    for (const TurnErrorCase& row : cases) {
        SCOPED_TRACE(row.label);
        Monitor rm;
        const int first = rm.AddDevice();
        const int failing = rm.AddDevice(row.port);
        const int last = rm.AddDevice();
        const auto script = [&] {
            rm.ExpectSilent(first);
            if (row.error) {
                rm.ExpectIdentify(failing, "second", "<Dravon5-2>", "1.3.6.1.4.1.17095");
                rm.queries.Expect(failing, rm.Ask(failing, TwoSensorOld[0].first, TwoSensorOld[0].second, "20,5"));
                Exchange broken = rm.Ask(failing, TwoSensorOld[1].first, TwoSensorOld[1].second, NoValue);
                broken.error = row.error;
                rm.queries.Expect(failing, std::move(broken));
            }
            rm.ExpectAnsweredTwoSensor(last);
        };

        for (int poll = 1; poll <= 2; ++poll) {
            SCOPED_TRACE(poll);
            script();
            ASSERT_TRUE(rm.Tick());

            EXPECT_EQ(0u, rm.queries.Unused()) << "the devices around the failing one are polled";
            EXPECT_EQ(std::vector<QString>(std::size_t(poll), row.shown), rm.shell.deviceErrors);
            EXPECT_TRUE(rm.shell.messages.empty()) << "no blocking box";
            EXPECT_EQ(PollState::Counting, rm.engine.State());
            EXPECT_EQ(row.row, rm.grid.Row(1 + failing)) << "nothing of the half-read values";
            EXPECT_FALSE(rm.state.RowReplyOk[std::size_t(1 + failing)]);
            EXPECT_EQ(" OK ", rm.grid.Cell(13, 1 + last));
            ASSERT_EQ(std::size_t(3 * poll), rm.log.calls.size());
            const FakeLogStep::Call& record = rm.log.calls[std::size_t(3 * poll - 2)];
            EXPECT_EQ(failing, record.currentDevice) << "its record keeps its place";
            if (row.error) {
                EXPECT_EQ("Dravon5-2", record.model);
                EXPECT_EQ(TwoSensorPlaceholders, record.readings);
            }
            EXPECT_EQ(1, rm.state.CurrentRow);
            EXPECT_EQ(0, rm.state.TickCount);
        }
        EXPECT_EQ((std::vector<bool>{false, true, false, true}), rm.shell.timer);
        const int sentToFailing = int(std::count(rm.queries.order.begin(), rm.queries.order.end(), failing));
        EXPECT_EQ(row.error ? 2 * 5 : 0, sentToFailing);
    }
}

struct NestedTickCase {
    const char* label;
    const char* where;
};

const NestedTickCase NestedTicks[] = {
    {"while a query waits", "query"},
    {"while a cell is painted", "repaint"},
    {"while the log record is written", "log"},
    {"while the error box is shown", "box"},
    {"when the poll has started", "started"},
};

TEST(PollEngineTicks, TickDuringAPollNeverStartsAnother)
{
    for (const NestedTickCase& row : NestedTicks) {
        SCOPED_TRACE(row.label);
        Monitor rm;
        const int device = rm.AddDevice();
        rm.AddDevice("port");   // an error box in every poll
        bool delivered = false;
        const auto nested = [&] {
            if (delivered)
                return;
            delivered = true;
            const std::size_t captions = rm.shell.captions.size();
            const int ticks = rm.state.TickCount;
            const int sent = rm.queries.Sent();
            rm.engine.Timer1Timer();
            EXPECT_EQ(captions, rm.shell.captions.size());
            EXPECT_EQ(ticks, rm.state.TickCount);
            EXPECT_EQ(sent, rm.queries.Sent());
            EXPECT_TRUE(rm.engine.IsPolling());
        };
        const std::string_view where = row.where;
        const auto scriptPoll = [&](bool withHook) {
            Exchange name = rm.Ask(device, QueryKind::Text, Name, "dev0");
            if (withHook && where == "query")
                name.whileWaiting = nested;
            rm.queries.Expect(device, std::move(name));
            rm.queries.Expect(device, rm.Ask(device, QueryKind::Text, Description, "<Dravon5-2>"));
            rm.queries.Expect(device, rm.Ask(device, QueryKind::Text, ObjectId, "1.3.6.1.4.1.17095"));
            rm.ExpectReadout(device, TwoSensorOld, "v");
        };
        scriptPoll(true);
        if (where == "repaint")
            rm.grid.onRepaint = nested;
        if (where == "log")
            rm.log.result = [&](const MonitorState&) {
                nested();
                return true;
            };
        if (where == "box")
            rm.shell.onShowMessage = nested;
        if (where == "started")
            QObject::connect(&rm.engine, &PollEngine::PollStarted, nested);

        ASSERT_TRUE(rm.Tick());

        EXPECT_TRUE(delivered);
        EXPECT_EQ(0u, rm.queries.Unused());
        EXPECT_EQ(7, rm.queries.Sent());
        EXPECT_EQ(2u, rm.log.calls.size());
        EXPECT_EQ((std::vector<bool>{false, true}), rm.shell.timer);
        EXPECT_EQ(PollState::Counting, rm.engine.State());
        EXPECT_EQ(0, rm.state.TickCount);
        EXPECT_EQ(1, rm.pollsFinished);

        // The next tick of the timer polls again as usual.
        scriptPoll(false);
        ASSERT_TRUE(rm.Tick());
        EXPECT_EQ(0u, rm.queries.Unused());
        EXPECT_EQ(14, rm.queries.Sent());
        EXPECT_EQ(2, rm.pollsFinished);
    }
}

TEST_F(PollEngineScriptTest, FailedLogWriteEndsThePollAtOnce)
{
    m.ExpectSilent(m.AddDevice());
    m.ExpectAnsweredTwoSensor(m.AddDevice());
    m.ExpectSilent(m.AddDevice());
    m.log.result = [this](const MonitorState& s) {
        if (s.CurrentDevice < 1)
            return true;
        m.shell.RequestTerminate();   // what the log step does when it fails
        return false;
    };

    ASSERT_TRUE(m.Tick());

    EXPECT_EQ(2u, m.log.calls.size());
    EXPECT_EQ(" OK ", m.grid.Cell(13, 2));
    EXPECT_EQ(2, m.state.CurrentRow);
    EXPECT_EQ(1, m.state.CurrentDevice);
    EXPECT_EQ(1, m.state.TickCount);
    EXPECT_EQ((std::vector<bool>{false}), m.shell.timer);
    EXPECT_TRUE(m.shell.messages.empty());
    EXPECT_EQ(PollState::Ending, m.engine.State());
    EXPECT_TRUE(m.queries.IsShutDown());
    EXPECT_EQ(0, m.pollsFinished);

    m.engine.Timer1Timer();
    QTest::qWait(20);
    EXPECT_EQ(2u, m.log.calls.size());
    EXPECT_EQ(1, m.state.TickCount);
    EXPECT_EQ(0, m.queries.AskedAfterShutdown());
}

// Asked to end while a reply is awaited: the next request is never sent,
// every device's outstanding one is dropped, and no record follows.
TEST_F(PollEngineScriptTest, EndRequestedDuringATurnSendsNothingMore)
{
    const int first = m.AddDevice();
    const int second = m.AddDevice();
    m.queries.Expect(first, m.Ask(first, QueryKind::Text, Name, "elso"));
    m.queries.Expect(first, m.Ask(first, QueryKind::Text, Description, "<Dravon5-6>"));
    int sentAtEnd = -1;
    Exchange closing = m.Ask(first, QueryKind::Text, ObjectId, "1.3.6.1.4.1.17095");
    closing.whileWaiting = [this, &sentAtEnd] {
        m.shell.RequestTerminate();
        sentAtEnd = m.queries.Sent();
    };
    m.queries.Expect(first, std::move(closing));
    m.ExpectAnsweredTwoSensor(second);

    ASSERT_TRUE(m.Tick());

    ASSERT_GE(sentAtEnd, 0);
    EXPECT_EQ(sentAtEnd, m.queries.Sent()) << "nothing is asked once the end is requested";
    EXPECT_TRUE(m.queries.IsShutDown());
    EXPECT_EQ(PollState::Ending, m.engine.State());
    EXPECT_EQ((std::vector<bool>{false}), m.shell.timer);
    EXPECT_TRUE(m.log.calls.empty());
    EXPECT_EQ(0, m.pollsFinished);
    EXPECT_TRUE(m.shell.deviceErrors.empty());

    m.engine.Timer1Timer();
    QTest::qWait(20);
    EXPECT_EQ(sentAtEnd, m.queries.Sent()) << "no poll after the end";
}

TEST_F(PollEngineScriptTest, TwentyDevicesFillRowsOneToTwentyAndATwentyFirstIsNeverAsked)
{
    for (int device = 0; device < MaxDevices; ++device)
        m.ExpectSilent(m.AddDevice());
    m.AddDevice();   // beyond the grid's rows
    for (int row = 1; row <= MaxDevices; ++row)
        m.state.RowReplyOk[std::size_t(row)] = true;

    ASSERT_TRUE(m.Tick());

    EXPECT_EQ(0u, m.queries.Unused());
    EXPECT_EQ(3 * MaxDevices, m.queries.Sent());
    ASSERT_EQ(std::size_t(MaxDevices), m.log.calls.size());
    for (int row = 1; row <= MaxDevices; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(row, m.log.calls[std::size_t(row - 1)].currentRow);
        EXPECT_EQ(" Hiba! ", m.grid.Cell(13, row));
        EXPECT_FALSE(m.state.RowReplyOk[std::size_t(row)]);
    }
    EXPECT_EQ(1, m.state.CurrentRow);
    EXPECT_EQ(1, m.pollsFinished);
}

} // namespace
