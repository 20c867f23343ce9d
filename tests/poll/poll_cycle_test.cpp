/*
 * Drives PollCycle tick by tick against scripted queries and recording fakes, with one Timer1Timer
 * call standing for one timer tick. A test fills the device table in MonitorState, queues the
 * exchanges it expects in sending order, ticks, and then compares captions, timer switches, grid
 * rows, log records and counters. The cycle and the test work on the same MonitorState, so devices
 * and script must be in place before the tick that polls. Table-driven tests that need a clean
 * start build their own state and fakes per row. ErrorBoxText is checked separately, without a
 * cycle.
 */
#include "core/app_error.h"
#include "polling/poll_cycle.h"
#include "poll_fakes.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

// Identification asks for these in the order name, description, object id, which is not the
// numeric order of the OIDs. The script is laid out in that order.
const QByteArray Name = "1.3.6.1.2.1.1.5.0";
const QByteArray Description = "1.3.6.1.2.1.1.1.0";
const QByteArray ObjectId = "1.3.6.1.2.1.1.2.0";

// The readout of a two-sensor device of the old generation.
const std::vector<std::pair<QueryKind, QByteArray>> TwoSensorOld = {
    {QueryKind::Tenths, "1.3.6.1.4.1.17095.4.1.3.2.0"},
    {QueryKind::Tenths, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {QueryKind::Text, "1.3.6.1.4.1.17095.4.1.4.2.0"},
    {QueryKind::Text, "1.3.6.1.4.1.17095.4.1.4.3.0"},
};
// Four Tenths queries come first, then four Text queries, so a full readout takes eight replies
// after the three identification ones. The test that uses this list has the device report an
// object id under 43007, while TwoSensorOld goes with 17095.
const std::vector<std::pair<QueryKind, QByteArray>> FourSensorNew = {
    {QueryKind::Tenths, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"},
    {QueryKind::Tenths, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {QueryKind::Tenths, "1.3.6.1.4.1.43007.2.1.1.1.1.3.1.0"},
    {QueryKind::Tenths, "1.3.6.1.4.1.43007.2.1.1.1.1.4.1.0"},
    {QueryKind::Text, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},
    {QueryKind::Text, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
    {QueryKind::Text, "1.3.6.1.4.1.43007.2.1.1.2.1.3.0"},
    {QueryKind::Text, "1.3.6.1.4.1.43007.2.1.1.2.1.4.0"},
};

// Builds the whole expected caption, which is compared exactly, so the run of four blanks before
// the Hungarian text matters. A negative argument is printed with its sign, as the zero and
// negative period cases need.
QString Countdown(int secondsLeft)
{
    return QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3    Következő lekérdezés: ") + QString::number(secondsLeft) +
           QStringLiteral(" mp");
}

// Has five blanks after the version where the countdown caption has four; the comparison is exact,
// so the two prefixes cannot be merged into one constant.
const QString PollCaption = QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3     Lekérdezés Folyamatban.. ");

// Wires one PollCycle to one state and one set of fakes. The helpers add devices and queue their
// expected exchanges; the tests then tick the cycle themselves.
class PollCycleTest : public ::testing::Test {
protected:
    // Catches a poll that stopped too early: each queued exchange must have been used by the end
    // of the test. It looks at the fixture's query alone, so a test with its own ScriptedQuery has
    // to check Unused itself.
    void TearDown() override { EXPECT_EQ(0u, query.Unused()) << "scripted queries never sent"; }

    // Appends a device and returns its index; its grid row is that index plus one. The port text
    // goes into the table as the cycle will read it, while portNumber is the number the script
    // expects after parsing. They are separate so that "$A1" can be paired with 161 (hexadecimal
    // A1 is 10 * 16 + 1), or a text that is no number can be stored.
    int AddDevice(const Text& port = "161", int portNumber = 161)
    {
        const int device = state.DeviceCount++;
        portNumbers[device] = portNumber;
        // Host and community differ per device, so a query sent with another device's entries
        // would not match the script.
        state.DeviceTable[HostField][device] = "10.0.0." + QByteArray::number(device + 1);
        state.DeviceTable[CommunityField][device] = "c" + QByteArray::number(device);
        state.DeviceTable[PortField][device] = port;
        state.LoadedDeviceCount = state.DeviceCount;
        return device;
    }

    // Takes host and community from the table at the moment of the call, so the device must have
    // been added before its exchanges are scripted.
    Exchange Ask(int device, QueryKind kind, const QByteArray& oid, const Text& reply)
    {
        return MakeExchange(state.DeviceTable[HostField][device], state.DeviceTable[CommunityField][device],
                            portNumbers[device], kind, oid, reply);
    }

    // Queues the three queries each reachable device gets first. What follows depends on the
    // replies: a readout comes after them only if the name is a real one and the model is
    // recognised.
    void ExpectIdentify(int device, const Text& name, const Text& description, const Text& objectId)
    {
        query.Expect(Ask(device, QueryKind::Text, Name, name));
        query.Expect(Ask(device, QueryKind::Text, Description, description));
        query.Expect(Ask(device, QueryKind::Text, ObjectId, objectId));
    }

    // Replies "<prefix>1", "<prefix>2", ... in readout order.
    void ExpectReadout(int device, const std::vector<std::pair<QueryKind, QByteArray>>& entries, const Text& prefix)
    {
        // The reply number is the position plus one, counted across both query kinds. With prefix
        // "v" and TwoSensorOld the replies are v1 and v2 for the Tenths queries, then v3 and v4
        // for the Text queries.
        for (std::size_t i = 0; i < entries.size(); ++i)
            query.Expect(Ask(device, entries[i].first, entries[i].second, prefix + QByteArray::number(int(i) + 1)));
    }

    // Accounts for seven exchanges, three to identify and four to read out; the query counts in
    // the tests build on that number.
    void ExpectAnsweredTwoSensor(int device)
    {
        ExpectIdentify(device, "dev" + QByteArray::number(device), "<Dravon5-2>", "1.3.6.1.4.1.17095");
        ExpectReadout(device, TwoSensorOld, "v");
    }

    // Three exchanges and no readout, because a device whose name is the placeholder is not asked
    // for its values.
    void ExpectSilent(int device) { ExpectIdentify(device, NoValue, NoValue, NoValue); }

    // A second poll must not start while the first runs: a tick arriving
    // now must change nothing at all.
    std::function<void()> NestedTick()
    {
        // The counts are taken inside the lambda, when the hook fires in the middle of a poll, so
        // the comparison covers just the nested call and not what the outer poll did before it.
        return [this] {
            const int ticks = state.TickCount;
            const std::size_t captions = shell.captions.size();
            const int sent = query.Sent();
            cycle.Timer1Timer();
            EXPECT_EQ(ticks, state.TickCount);
            EXPECT_EQ(captions, shell.captions.size());
            EXPECT_EQ(sent, query.Sent());
        };
    }

    // Filled by AddDevice and read by Ask; the cycle does not see it.
    std::map<int, int> portNumbers;
    MonitorState state;
    ScriptedQuery query;
    FakeGrid grid;
    FakeShell shell{state};
    FakeLogStep log;
    // Members are initialised in declaration order, and the cycle is given all the others, so it
    // has to stay last. For the same reason the state stands before the shell.
    PollCycle cycle{state, query, grid, shell, log};
};

// One period with the captions it should give. The number shown is the period minus the tick count
// after that tick was added, and a poll runs once the count has reached the period.
struct CountdownCase {
    const char* label;
    int period;
    // For period 3 the ticks show 2, 1, 0; the poll on the third tick resets the count, so the
    // fourth shows 2 again. Seven ticks make two polls and leave a count of 1. For period 0 the
    // first tick gives 0 - 1 = -1 and polls at once.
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

TEST_F(PollCycleTest, CountdownAndPollTicks)
{
    for (const CountdownCase& row : Countdowns) {
        SCOPED_TRACE(row.label);
        // Each row gets a fresh state and shell, so neither the tick count nor the recorded
        // captions run over from the row before. The query, grid and log can be shared because no
        // device is set up.
        MonitorState rowState;
        rowState.PollPeriodTicks = row.period;
        FakeShell rowShell{rowState};
        PollCycle rowCycle{rowState, query, grid, rowShell, log};

        std::vector<QString> expected;
        for (const int shown : row.shown) {
            rowCycle.Timer1Timer();
            expected.push_back(Countdown(shown));
        }

        std::vector<QString> captions;
        for (const auto& caption : rowShell.captions)
            captions.push_back(caption.text);
        EXPECT_EQ(expected, captions);
        std::vector<bool> timer;
        // Each poll switches the timer off and then on again, so two polls must leave false, true,
        // false, true.
        for (int poll = 0; poll < row.polls; ++poll)
            timer.insert(timer.end(), {false, true});
        EXPECT_EQ(timer, rowShell.timer);
        EXPECT_EQ(row.polls, rowShell.processMessagesCalls);
        EXPECT_EQ(row.tickCountAfter, rowState.TickCount);
        EXPECT_EQ(PollState::Counting, rowCycle.State());
    }
}

TEST_F(PollCycleTest, EndOfPollResetsCountersBeforeTheTimerRunsAgain)
{
    state.PollPeriodTicks = 2;
    ExpectSilent(AddDevice());
    ExpectSilent(AddDevice());
    // This hook runs inside the poll, when it lets pending messages through. By then the counters
    // are already back at their start values, yet the cycle still reports that it is polling,
    // which is what keeps a tick delivered here from starting a second poll.
    shell.onProcessMessages = [this] {
        EXPECT_EQ(0, state.TickCount);
        EXPECT_EQ(1, state.CurrentRow);
        EXPECT_EQ(0, state.CurrentDevice);
        EXPECT_TRUE(cycle.IsPolling());
    };

    cycle.Timer1Timer();
    cycle.Timer1Timer();

    EXPECT_EQ((std::vector<bool>{false, true}), shell.timer);
    EXPECT_EQ(1, shell.processMessagesCalls);
    // The timer is already on again when pending messages are processed; the cycle goes back to
    // Counting after that.
    EXPECT_TRUE(shell.timerEnabledWhileProcessing);
    EXPECT_EQ(0, state.TickCount);
    EXPECT_EQ(1, state.CurrentRow);
    EXPECT_EQ(0, state.CurrentDevice);
    EXPECT_EQ(PollState::Counting, cycle.State());
    EXPECT_TRUE(shell.messages.empty());
}

// With an empty table the tick still goes through the whole start and end of a poll, or the timer
// would stay off and no later poll would come. The single caption is the countdown, since the
// polling caption is set once per device.
TEST_F(PollCycleTest, NoDevicesStillRestartsTheTimer)
{
    cycle.Timer1Timer();

    EXPECT_EQ(0, query.Sent());
    EXPECT_EQ((std::vector<bool>{false, true}), shell.timer);
    ASSERT_EQ(1u, shell.captions.size());
    EXPECT_EQ(Countdown(0), shell.captions.back().text);
    EXPECT_TRUE(grid.events.empty());
    EXPECT_TRUE(log.calls.empty());
}

// Runs three kinds of device in one poll: one that answers fully, one recognised by its
// description but without a name, and one that answers but is of no known model. The last two have
// no readout scripted.
TEST_F(PollCycleTest, DevicesAreTakenInTurnWithTheirOwnRowAndSlots)
{
    const int four = AddDevice("1161", 1161);
    const int silent = AddDevice("$A1", 161);
    const int other = AddDevice();
    ExpectIdentify(four, "Konyha", "<Dravon5-4> v3", "1.3.6.1.4.1.43007");
    ExpectReadout(four, FourSensorNew, "r");
    ExpectIdentify(silent, NoValue, "<Dravon5-2>", NoValue);
    ExpectIdentify(other, "gw", "Linux gateway", "1.3.6.1.4.1.8072");
    state.RowReplyOk[3] = false;
    std::vector<bool> lastReplyOkAtLog;
    // LastReplyOk is overwritten on each device's turn, so it is sampled while each record is
    // logged; after the poll just the last device's value would be left.
    log.result = [&](const MonitorState& s) {
        lastReplyOkAtLog.push_back(s.LastReplyOk);
        return true;
    };

    cycle.Timer1Timer();

    ASSERT_EQ(3u, log.calls.size());
    // The log record keeps the bare reply "r4", while the grid cell checked further down shows it
    // with the unit added.
    const ReadingSlots fourSlots{"Konyha", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "", "", "", ""};
    const ReadingSlots silentSlots{"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "", "", "", "", "", "", ""};
    // All slots after the name are empty although two devices filled them earlier in the same
    // poll, so the slots have to be cleared between turns.
    const ReadingSlots otherSlots{"gw", "", "", "", "", "", "", "", "", "", "", "", ""};
    EXPECT_EQ(fourSlots, log.calls[0].readings);
    EXPECT_EQ(silentSlots, log.calls[1].readings);
    EXPECT_EQ(otherSlots, log.calls[2].readings);
    for (int device = 0; device < 3; ++device) {
        SCOPED_TRACE(device);
        EXPECT_EQ(device + 1, log.calls[std::size_t(device)].currentRow);
        EXPECT_EQ(device, log.calls[std::size_t(device)].currentDevice);
    }
    EXPECT_EQ("Dravon5-4", log.calls[0].model);
    EXPECT_EQ("Dravon5-2", log.calls[1].model);
    EXPECT_EQ("Linux gateway", log.calls[2].model);
    // The third device counts as having replied because it gave a name, even though it is not
    // recognised and its row flag is false.
    EXPECT_EQ((std::vector<bool>{true, false, true}), lastReplyOkAtLog);

    EXPECT_EQ(" OK ", grid.Cell(13, 1));
    EXPECT_EQ("r4 C\xB0", grid.Cell(8, 1));
    EXPECT_EQ(" Hiba! ", grid.Cell(13, 2));
    // Row 4 belongs to no device in this test, so it serves as the picture of an untouched row.
    EXPECT_EQ(grid.Row(4), grid.Row(3)) << "the unrecognised device's row stays empty";
    EXPECT_TRUE(state.RowReplyOk[1]);
    EXPECT_FALSE(state.RowReplyOk[2]);
    EXPECT_FALSE(state.RowReplyOk[3]);

    // One countdown caption from the tick plus one polling caption for each of the three devices.
    // CaptionUpdating is set while the polling captions are written and cleared again by the end
    // of the poll.
    ASSERT_EQ(4u, shell.captions.size());
    EXPECT_EQ(Countdown(0), shell.captions[0].text);
    EXPECT_FALSE(shell.captions[0].captionUpdating);
    for (std::size_t turn = 1; turn < 4; ++turn) {
        SCOPED_TRACE(turn);
        EXPECT_EQ(PollCaption, shell.captions[turn].text);
        EXPECT_TRUE(shell.captions[turn].captionUpdating);
    }
    EXPECT_FALSE(state.CaptionUpdating);
    EXPECT_EQ(1, state.CurrentRow);
    EXPECT_EQ(0, state.CurrentDevice);
}

// A name reply and whether it counts as an answer. The comparison is with the whole placeholder,
// so "--- " with a trailing blank and a single "-" are both names.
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

TEST_F(PollCycleTest, DeviceHasAnsweredExactlyWhenItsNameIsNotThePlaceholder)
{
    const int device = AddDevice();
    for (const AnsweredCase& row : AnsweredCases) {
        SCOPED_TRACE(row.label);
        ExpectIdentify(device, row.name, "<Dravon5-2>", "1.3.6.1.4.1.17095");
        if (row.answered)
            ExpectReadout(device, TwoSensorOld, "v");
        // Starts from the opposite of the expected value, so the check fails if the poll does not
        // write the flag at all.
        state.LastReplyOk = !row.answered;

        cycle.Timer1Timer();

        // Checked inside the loop as well as in TearDown, so that a missing readout is reported
        // under the row that caused it.
        EXPECT_EQ(0u, query.Unused());
        EXPECT_EQ(row.answered, state.LastReplyOk);
        EXPECT_EQ(row.answered ? " OK " : " Hiba! ", grid.Cell(13, 1));
        EXPECT_EQ(row.name, grid.Cell(0, 1));
    }
}

// A port that cannot be parsed is an error of that one turn: it is reported, the row shows a
// failure, a record is still logged, and the poll moves on. With a period of 2, each pair of ticks
// below is one poll.
TEST_F(PollCycleTest, BadPortFailsThatDeviceOnlyInEveryPoll)
{
    state.PollPeriodTicks = 2;
    const int first = AddDevice();
    const int bad = AddDevice("16x1");
    const int last = AddDevice();
    ExpectSilent(first);
    ExpectAnsweredTwoSensor(last);

    cycle.Timer1Timer();
    cycle.Timer1Timer();

    EXPECT_EQ((std::vector<QString>{QStringLiteral("'16x1' is not a valid integer value.")}), shell.deviceErrors);
    EXPECT_TRUE(shell.messages.empty()) << "no blocking box";
    // The silent first device takes 3 queries and the answering last one 3 + 4 = 7. The port is
    // rejected before a query goes out, so the device between them adds none.
    EXPECT_EQ(3 + 7, query.Sent()) << "nothing is sent to the device with the bad port";
    // The device was not identified, so no model decides which columns get placeholders; every
    // column has the same filler except the status in column 13.
    std::vector<Text> neutral(GridColumns, " --  ");
    neutral[13] = " Hiba! ";
    EXPECT_EQ(neutral, grid.Row(1 + bad)) << "never recognised: the neutral failure row";
    EXPECT_FALSE(state.RowReplyOk[std::size_t(1 + bad)]);
    EXPECT_EQ(" OK ", grid.Cell(13, 1 + last)) << "the device after it is polled in the same poll";
    EXPECT_EQ(3u, log.calls.size());
    EXPECT_EQ((std::vector<bool>{false, true}), shell.timer);
    EXPECT_EQ(PollState::Counting, cycle.State());
    EXPECT_EQ(0, state.TickCount);

    // And in the next poll, which tries the bad port again.
    ExpectSilent(first);
    ExpectAnsweredTwoSensor(last);
    cycle.Timer1Timer();
    cycle.Timer1Timer();
    EXPECT_EQ(2u, shell.deviceErrors.size());
    EXPECT_EQ(6u, log.calls.size());
    EXPECT_EQ((std::vector<bool>{false, true, false, true}), shell.timer);
}

// A message and the text the box should show for it. The last character decides: a full stop is
// added if its code is above that of the full stop, 46. So "/" (47), digits and letters get one,
// while "-" (45), "!" (33), ")" (41), a quote (39) and a blank (32) do not. An empty message stays
// empty.
struct BoxTextCase {
    const char* label;
    QString message;
    QString shown;
};

const BoxTextCase BoxTexts[] = {
    {"ends in a letter", "'abc' is not a valid floating point value", "'abc' is not a valid floating point value."},
    {"ends in a digit", "Socket Error # 10065", "Socket Error # 10065."},
    {"ends in a full stop", "Socket Error # 10065\nNo route to host.", "Socket Error # 10065\nNo route to host."},
    {"ends in a quote, below the full stop", "not valid: 'x'", "not valid: 'x'"},
    {"ends in a slash, just after the full stop", "path a/", "path a/."},
    {"ends in a hyphen, just before the full stop", "value -", "value -"},
    {"ends in an exclamation mark", "Hiba!", "Hiba!"},
    {"ends in a closing parenthesis", "failed (5)", "failed (5)"},
    {"ends in an accented letter", QString::fromUtf8("nem érhető el"), QString::fromUtf8("nem érhető el.")},
    {"ends in a blank", "failed ", "failed "},
    {"empty", "", ""},
};

TEST(ErrorBoxText, FullStopOnlyAfterCharactersAboveIt)
{
    for (const BoxTextCase& row : BoxTexts) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.shown, ErrorBoxText(row.message));
    }
}

// An exception thrown while a query waits, and the error text it should lead to. The text passes
// the same full stop rule as ErrorBoxText, and the std::runtime_error case shows that exceptions
// other than AppError are handled in the same way.
struct TurnErrorCase {
    const char* label;
    std::function<void()> thrower;
    QString shown;
};

// An error in the middle of a recognised device's readout: the turn ends
// there, the device is shown and logged as a silent one of its model, and
// the poll goes on.
TEST_F(PollCycleTest, ErrorInATurnEndsThatTurnOnly)
{
    const TurnErrorCase cases[] = {
        {"socket error with a line break",
         [] { throw AppError(QStringLiteral("Socket Error # 10065\nNo route to host.")); },
         QStringLiteral("Socket Error # 10065\nNo route to host.")},
        {"reading that is not a number",
         [] { throw AppError(QStringLiteral("'21,5C' is not a valid floating point value")); },
         QStringLiteral("'21,5C' is not a valid floating point value.")},
        {"any other exception", [] { throw std::runtime_error("out of sockets"); },
         QStringLiteral("out of sockets.")},
    };
    for (const TurnErrorCase& row : cases) {
        SCOPED_TRACE(row.label);
        MonitorState rowState;
        ScriptedQuery rowQuery;
        FakeShell rowShell{rowState};
        FakeGrid rowGrid;
        FakeLogStep rowLog;
        PollCycle rowCycle{rowState, rowQuery, rowGrid, rowShell, rowLog};
        rowState.DeviceCount = 3;
        for (int device = 0; device < 3; ++device) {
            rowState.DeviceTable[HostField][device] = "h";
            rowState.DeviceTable[CommunityField][device] = "c";
            rowState.DeviceTable[PortField][device] = "161";
        }
        const auto ask = [](const QByteArray& oid, const Text& reply, QueryKind kind = QueryKind::Text) {
            return MakeExchange("h", "c", 161, kind, oid, reply);
        };
        // The first device is silent, so the failing one sits in the middle of the poll, with a
        // turn before it and a turn after it.
        rowQuery.Expect(ask(Name, NoValue));
        rowQuery.Expect(ask(Description, NoValue));
        rowQuery.Expect(ask(ObjectId, NoValue));
        rowQuery.Expect(ask(Name, "second"));
        rowQuery.Expect(ask(Description, "<Dravon5-2>"));
        rowQuery.Expect(ask(ObjectId, "1.3.6.1.4.1.17095"));
        rowQuery.Expect(ask(TwoSensorOld[0].second, "20.5", QueryKind::Tenths));
        // The second of the four readout queries fails. The remaining two are left out of the
        // script because the turn must end here.
        Exchange failing = ask(TwoSensorOld[1].second, "x", QueryKind::Tenths);
        failing.whileWaiting = row.thrower;
        rowQuery.Expect(std::move(failing));
        rowQuery.Expect(ask(Name, "third"));
        rowQuery.Expect(ask(Description, "<Dravon5-2>"));
        rowQuery.Expect(ask(ObjectId, "1.3.6.1.4.1.17095"));
        for (const auto& [kind, oid] : TwoSensorOld)
            rowQuery.Expect(ask(oid, "1", kind));

        rowCycle.Timer1Timer();

        EXPECT_EQ(0u, rowQuery.Unused()) << "the device after the failing one is polled";
        EXPECT_EQ((std::vector<QString>{row.shown}), rowShell.deviceErrors);
        EXPECT_TRUE(rowShell.messages.empty());
        EXPECT_EQ(PollState::Counting, rowCycle.State());
        // The reply "20.5" had already arrived but must not show. Column 5 has one blank after the
        // dashes and columns 6 to 12 have two; the cells are compared exactly, so the difference
        // has to be kept.
        EXPECT_EQ((std::vector<Text>{"---", "--- C\xB0", "---", "--- C\xB0", "---", " -- ", " --  ", " --  ",
                                     " --  ", " --  ", " --  ", " --  ", " --  ", " Hiba! "}),
                  rowGrid.Row(2))
            << "the two-sensor failure row, nothing of the half-read values";
        EXPECT_FALSE(rowState.RowReplyOk[2]);
        EXPECT_EQ(" OK ", rowGrid.Cell(13, 3));
        ASSERT_EQ(3u, rowLog.calls.size());
        EXPECT_EQ("Dravon5-2", rowLog.calls[1].model);
        // The same thirteen slots that a two-sensor device without a name gets, so the log does
        // not tell a failed readout from a silent device.
        EXPECT_EQ((ReadingSlots{"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "", "", "", "", "", "", ""}),
                  rowLog.calls[1].readings)
            << "its placeholder record, in its place";
        EXPECT_EQ((std::vector<bool>{false, true}), rowShell.timer);
        EXPECT_EQ(1, rowState.CurrentRow);
        EXPECT_EQ(0, rowState.TickCount);
    }
}

// The port text is not a number, so the error is raised before a query is sent, and the nested
// tick arrives while that error is being shown.
TEST_F(PollCycleTest, TickDuringErrorBoxDoesNothing)
{
    AddDevice("port");
    shell.onShowMessage = NestedTick();

    cycle.Timer1Timer();

    EXPECT_EQ(1u, shell.deviceErrors.size());
    EXPECT_EQ(0, query.Sent());
}

// Names the point in a poll at which the extra tick is delivered; the test turns the where text
// into the matching hook.
struct NestedTickCase {
    const char* label;
    const char* where;
};

const NestedTickCase NestedTicks[] = {
    {"while a query waits", "query"},
    {"while a cell is painted", "repaint"},
    {"while the log record is written", "log"},
    {"while pending messages run after the poll", "messages"},
};

TEST_F(PollCycleTest, TickDuringAPollNeverStartsAnother)
{
    for (const NestedTickCase& row : NestedTicks) {
        SCOPED_TRACE(row.label);
        MonitorState rowState;
        ScriptedQuery rowQuery;
        FakeShell rowShell{rowState};
        FakeGrid rowGrid;
        FakeLogStep rowLog;
        PollCycle rowCycle{rowState, rowQuery, rowGrid, rowShell, rowLog};
        rowState.DeviceCount = 1;
        rowState.DeviceTable[HostField][0] = "h";
        rowState.DeviceTable[CommunityField][0] = "c";
        rowState.DeviceTable[PortField][0] = "161";
        bool delivered = false;
        // A hook such as the repaint one can fire many times in a poll; the flag lets the first
        // call through and ignores the rest. It is set before the nested tick, so a hook fired
        // from inside that tick returns at once.
        const auto nested = [&] {
            if (delivered)
                return;
            delivered = true;
            const std::size_t captions = rowShell.captions.size();
            const int ticks = rowState.TickCount;
            const int sent = rowQuery.Sent();
            rowCycle.Timer1Timer();
            EXPECT_EQ(captions, rowShell.captions.size());
            EXPECT_EQ(ticks, rowState.TickCount);
            EXPECT_EQ(sent, rowQuery.Sent());
        };
        // Queues one full poll of seven exchanges. The hook goes on the name query, and just in
        // the "query" row; the other rows attach it to the grid, the log or the shell.
        const auto scriptPoll = [&](bool withHook) {
            const std::vector<std::pair<QByteArray, Text>> identify = {
                {Name, "dev"}, {Description, "<Dravon5-2>"}, {ObjectId, "1.3.6.1.4.1.17095"}};
            for (const auto& [oid, reply] : identify) {
                Exchange exchange = MakeExchange("h", "c", 161, QueryKind::Text, oid, reply);
                if (withHook && oid == Name && std::string_view(row.where) == "query")
                    exchange.whileWaiting = nested;
                rowQuery.Expect(std::move(exchange));
            }
            for (const auto& [kind, oid] : TwoSensorOld) {
                rowQuery.Expect(MakeExchange("h", "c", 161, kind, oid, "1"));
            }
        };
        scriptPoll(true);
        // As a string_view the text is compared by its characters; comparing the const char
        // pointers would compare addresses.
        const std::string_view where = row.where;
        if (where == "repaint")
            rowGrid.onRepaint = nested;
        if (where == "log")
            rowLog.result = [&](const MonitorState&) {
                nested();
                return true;
            };
        if (where == "messages")
            rowShell.onProcessMessages = nested;

        rowCycle.Timer1Timer();

        // Without this check the row would also pass if its hook had not fired at all.
        EXPECT_TRUE(delivered);
        EXPECT_EQ(0u, rowQuery.Unused());
        EXPECT_EQ(7, rowQuery.Sent());
        EXPECT_EQ(1u, rowLog.calls.size());
        EXPECT_EQ((std::vector<bool>{false, true}), rowShell.timer);
        EXPECT_EQ(PollState::Counting, rowCycle.State());
        EXPECT_EQ(0, rowState.TickCount);

        // The next tick of the timer polls again as usual.
        rowGrid.onRepaint = nullptr;
        rowLog.result = [](const MonitorState&) { return true; };
        rowShell.onProcessMessages = nullptr;
        scriptPoll(false);
        rowCycle.Timer1Timer();
        EXPECT_EQ(0u, rowQuery.Unused());
        EXPECT_EQ(14, rowQuery.Sent());
    }
}

// When the log step returns false the poll stops where it stands. The third device has no script
// because its turn must not begin.
TEST_F(PollCycleTest, FailedLogWriteEndsThePollAtOnce)
{
    ExpectSilent(AddDevice());
    ExpectAnsweredTwoSensor(AddDevice());
    AddDevice();
    log.result = [this](const MonitorState& s) {
        if (s.CurrentDevice < 1)
            return true;
        shell.RequestTerminate();   // what the log step does when it fails
        return false;
    };

    cycle.Timer1Timer();

    EXPECT_EQ(2u, log.calls.size());
    EXPECT_EQ(" OK ", grid.Cell(13, 2));
    // Row, device and tick count stay at the failing device's values, as the reset belongs to the
    // normal end of a poll. The timer was switched off at the start and is not switched on again.
    EXPECT_EQ(2, state.CurrentRow);
    EXPECT_EQ(1, state.CurrentDevice);
    EXPECT_EQ(1, state.TickCount);
    EXPECT_EQ((std::vector<bool>{false}), shell.timer);
    EXPECT_EQ(0, shell.processMessagesCalls);
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_EQ(PollState::Ending, cycle.State());

    // In the Ending state a tick is ignored before it is even counted, so the tick count stays at
    // 1.
    cycle.Timer1Timer();
    EXPECT_EQ(2u, log.calls.size());
    EXPECT_EQ(1, state.TickCount);
}

// A query cancelled on the second device ends the whole poll, not just that turn: no record is
// logged for the device, and the third one is not asked.
TEST_F(PollCycleTest, CancelledQueryEndsThePollSilently)
{
    ExpectAnsweredTwoSensor(AddDevice());
    const int second = AddDevice();
    AddDevice();
    query.Expect(Ask(second, QueryKind::Text, Name, "dev1"));
    Exchange cancelled = Ask(second, QueryKind::Text, Description, NoValue);
    cancelled.cancel = true;
    query.Expect(std::move(cancelled));

    cycle.Timer1Timer();

    EXPECT_EQ(PollState::Ending, cycle.State());
    EXPECT_TRUE(shell.messages.empty());
    EXPECT_EQ((std::vector<bool>{false}), shell.timer);
    EXPECT_EQ(0, shell.processMessagesCalls);
    EXPECT_EQ(1u, log.calls.size());
    EXPECT_EQ(" OK ", grid.Cell(13, 1)) << "what was written stays";
    // The name "dev1" had already been received, but the turn was dropped before anything was put
    // into the row.
    EXPECT_EQ("", grid.Cell(0, 2));

    cycle.Timer1Timer();
    EXPECT_EQ(1u, log.calls.size());
}

// An end request, unlike a cancelled query, lets the current turn finish: the row is filled and
// the record logged, and the poll then stops before the second device.
TEST_F(PollCycleTest, EndRequestedDuringATurnSendsNothingMore)
{
    const int first = AddDevice();
    AddDevice();
    query.Expect(Ask(first, QueryKind::Text, Name, NoValue));
    query.Expect(Ask(first, QueryKind::Text, Description, "<Dravon5-6>"));
    Exchange closing = Ask(first, QueryKind::Text, ObjectId, NoValue);
    // The request arrives while the last identification query is waiting, so that query still gets
    // its reply and the turn can be completed.
    closing.whileWaiting = [this] { shell.RequestTerminate(); };
    query.Expect(std::move(closing));

    cycle.Timer1Timer();

    EXPECT_EQ(" Hiba! ", grid.Cell(13, 1)) << "the turn under way is finished";
    EXPECT_EQ(1u, log.calls.size());
    EXPECT_EQ(PollState::Ending, cycle.State());
    EXPECT_EQ((std::vector<bool>{false}), shell.timer);
}

TEST_F(PollCycleTest, TwentyDevicesFillRowsOneToTwenty)
{
    for (int device = 0; device < MaxDevices; ++device)
        ExpectSilent(AddDevice());
    // The flags are indexed by grid row, from 1 to MaxDevices. They are set to true first, so each
    // false found afterwards must have been written by the poll.
    for (int row = 1; row <= MaxDevices; ++row)
        state.RowReplyOk[std::size_t(row)] = true;

    cycle.Timer1Timer();

    ASSERT_EQ(std::size_t(MaxDevices), log.calls.size());
    for (int row = 1; row <= MaxDevices; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(row, log.calls[std::size_t(row - 1)].currentRow);
        EXPECT_EQ(" Hiba! ", grid.Cell(13, row));
        EXPECT_FALSE(state.RowReplyOk[std::size_t(row)]);
    }
    EXPECT_EQ(1, state.CurrentRow);
}

}  // namespace
