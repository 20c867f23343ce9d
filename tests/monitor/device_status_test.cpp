// A device's state as told to a service's log: a change is told once, and a
// state that holds poll after poll is not told again.
#include "monitor/device_status.h"
#include "tests/support/polled_turn.h"
#include "tests/support/print_to.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

DeviceTurn Turn(int device, bool answered, const Text& model, const QString& error = {})
{
    DeviceTurn turn;
    turn.device = device;
    turn.host = "10.0.0." + QByteArray::number(device + 5);
    turn.answered = answered;
    turn.model = model;
    turn.readings[0] = answered ? Text("Szerverterem-1") : NoValue;
    turn.error = error;
    return AsPolled(turn);
}

// What one turn is expected to tell. An empty previous beside a filled state marks the first thing
// told of a device.
struct Told {
    std::optional<DeviceState> state;   // nothing: no change told
    std::optional<DeviceState> previous;
};

// The two lists run side by side, one expectation for each turn, and the test checks that their
// lengths agree.
struct WatchCase {
    const char* name;
    std::vector<DeviceTurn> turns;
    std::vector<Told> told;
};

using S = DeviceState;

} // namespace

TEST(DeviceStatusWatch, TellsEachChangeOnce)
{
    const DeviceTurn answering = Turn(0, true, "Dravon5-4");
    const DeviceTurn silent = Turn(0, false, "Dravon5-4");
    const DeviceTurn router = Turn(0, true, "Linux router 5.10");
    const DeviceTurn notANumber = Turn(0, false, "Dravon5-4", "'a b' is not a valid floating point value.");
    const DeviceTurn badPort = Turn(0, false, "---", "'2693x' is not a valid integer value.");
    // A state is told again without changing when something else about it did: another model is
    // told as Answering after Answering, and another kind of error as Failing after Failing. A
    // device that gives a name but no description counts as Silent, not as NotThermometer.
    const WatchCase cases[] = {
        {"answers, falls silent, comes back",
         {answering, answering, silent, silent, silent, answering, answering},
         {{S::Answering, {}}, {}, {S::Silent, S::Answering}, {}, {}, {S::Answering, S::Silent}, {}}},
        {"never answers", {silent, silent}, {{S::Silent, {}}, {}}},
        {"a name but no description: not told to be something else",
         {answering, Turn(0, true, NoValue), answering},
         {{S::Answering, {}}, {S::Silent, S::Answering}, {S::Answering, S::Silent}}},
        {"answers but is no thermometer", {router, router, router}, {{S::NotThermometer, {}}, {}, {}}},
        {"an error holds, then another", {notANumber, notANumber, badPort, badPort, answering},
         {{S::Failing, {}}, {}, {S::Failing, S::Failing}, {}, {S::Answering, S::Failing}}},
        {"swapped for another model", {answering, Turn(0, true, "Dravon5-6"), Turn(0, true, "Dravon5-6")},
         {{S::Answering, {}}, {S::Answering, S::Answering}, {}}},
        {"an error and silence are not the same", {notANumber, silent}, {{S::Failing, {}}, {S::Silent, S::Failing}}},
    };
    for (const WatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceStatusWatch watch;
        ASSERT_EQ(c.turns.size(), c.told.size());
        for (std::size_t i = 0; i < c.turns.size(); ++i) {
            SCOPED_TRACE(i);
            // The turns are a second apart on the monotonic clock, which matters only to the
            // counting of similar errors.
            const std::vector<DeviceStatus> all = watch.turnEnded(c.turns[i], 1000 * qint64(i));
            // None of these cases has errors that differ only in the value quoted, so no count can
            // come along with a change.
            ASSERT_LE(all.size(), 1u);
            const std::optional<DeviceStatus> status =
                all.empty() ? std::nullopt : std::optional<DeviceStatus>(all.front());
            ASSERT_EQ(status.has_value(), c.told[i].state.has_value());
            if (!status)
                continue;
            EXPECT_EQ(status->state, *c.told[i].state);
            // Compares the optionals themselves, so a first turn must come without a previous
            // state.
            EXPECT_EQ(status->previous, c.told[i].previous);
            EXPECT_EQ(status->host, c.turns[i].host);
            EXPECT_EQ(status->model, c.turns[i].model);
            EXPECT_EQ(status->error, c.turns[i].error);
            // Lines count from 1 while devices count from 0.
            EXPECT_EQ(status->line(), 1);
        }
    }
}

TEST(DeviceStatusWatch, DevicesAreWatchedEachOnItsOwnAndAfreshAfterAReset)
{
    DeviceStatusWatch watch;
    EXPECT_EQ(watch.turnEnded(Turn(0, true, "Dravon5-2"), 0).size(), 1u);
    EXPECT_EQ(watch.turnEnded(Turn(3, true, "Dravon5-2"), 0).size(), 1u) << "another device's first turn";
    EXPECT_TRUE(watch.turnEnded(Turn(3, true, "Dravon5-2"), 0).empty());
    // The same turn told nothing just before. After the reset it is a first turn again and is told
    // without a previous state.
    watch.reset();
    const std::vector<DeviceStatus> again = watch.turnEnded(Turn(3, true, "Dravon5-2"), 0);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].previous, std::nullopt);
    EXPECT_EQ(again[0].line(), 4);
    // Devices run from 0 to MaxDevices - 1, so this one is just past the end and is passed over,
    // even though it would be its first turn.
    EXPECT_TRUE(watch.turnEnded(Turn(MaxDevices, true, "Dravon5-2"), 0).empty()) << "no such line";
}

namespace {

// A reading that is no number, different at every poll, as a hostile
// device can send.
DeviceTurn NotANumber(int poll)
{
    // Only the quoted part changes with the poll: 'x1', then 'x2'. The rest of the text stays the
    // same, which makes these errors similar but not equal.
    return Turn(0, false, "Dravon5-4", QStringLiteral("'x%1' is not a valid floating point value.").arg(poll));
}

// What a turn told: a state change, or a count of similar errors.
struct Said {
    // Above 0 it is the number of errors that were held back since the last one told, the present
    // one included when the interval has run out.
    int similar;   // 0: a change
    DeviceState state;
};

// The inner lists are in the order told: a count left over comes before the change that ends it.
struct RepeatCase {
    const char* name;
    std::vector<std::pair<qint64, DeviceTurn>> turns;   // at the monotonic time in ms
    std::vector<std::vector<Said>> said;                 // one list per turn
};

} // namespace

// A device whose error differs at every poll only in what it sent must
// not write the journal full: the first error is told, then at most one
// count every few minutes, and the count left over before the next change.
TEST(DeviceStatusWatch, SimilarErrorsAreCountedNotToldOneByOne)
{
    constexpr qint64 Every = DeviceStatusWatch::SimilarErrorsEveryMs;
    const DeviceTurn answering = Turn(0, true, "Dravon5-4");
    const DeviceTurn badPort = Turn(0, false, "---", "'2693x' is not a valid integer value.");
    // In the second case the error at 0 is told as a change, those at 1000 and at Every make a
    // count of 2, and the next two make 2 again, so the count restarts at zero each time it is
    // told. In the fourth case the bad port first brings out the one error held back, then itself.
    // An equal text isn't counted, even a whole interval later.
    const RepeatCase cases[] = {
        {"a new text at every poll: the first, then nothing within the interval",
         {{0, NotANumber(1)}, {1000, NotANumber(2)}, {2000, NotANumber(3)}, {Every - 1, NotANumber(4)}},
         {{{0, S::Failing}}, {}, {}, {}}},
        {"the count once the interval has passed, counted afresh after it",
         {{0, NotANumber(1)}, {1000, NotANumber(2)}, {Every, NotANumber(3)}, {Every + 1000, NotANumber(4)},
          {2 * Every, NotANumber(5)}},
         {{{0, S::Failing}}, {}, {{2, S::Failing}}, {}, {{2, S::Failing}}}},
        {"the count left over is told before the device answers again",
         {{0, NotANumber(1)}, {1000, NotANumber(2)}, {2000, NotANumber(3)}, {3000, answering}},
         {{{0, S::Failing}}, {}, {}, {{2, S::Failing}, {0, S::Answering}}}},
        {"another kind of error is a change of its own",
         {{0, NotANumber(1)}, {1000, NotANumber(2)}, {2000, badPort}, {3000, badPort}},
         {{{0, S::Failing}}, {}, {{1, S::Failing}, {0, S::Failing}}, {}}},
        {"the same text again is no new error", {{0, NotANumber(1)}, {Every, NotANumber(1)}}, {{{0, S::Failing}}, {}}},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceStatusWatch watch;
        ASSERT_EQ(c.turns.size(), c.said.size());
        for (std::size_t i = 0; i < c.turns.size(); ++i) {
            SCOPED_TRACE(i);
            const std::vector<DeviceStatus> told = watch.turnEnded(c.turns[i].second, c.turns[i].first);
            // Stops here on a wrong length, since the loop below indexes both lists by the same k.
            ASSERT_EQ(told.size(), c.said[i].size());
            for (std::size_t k = 0; k < told.size(); ++k) {
                EXPECT_EQ(told[k].similar, c.said[i][k].similar);
                EXPECT_EQ(told[k].state, c.said[i][k].state);
            }
        }
    }
}

TEST(DeviceStatusWatch, ACountCarriesTheLatestErrorAndNoDetail)
{
    DeviceStatusWatch watch;
    ASSERT_EQ(watch.turnEnded(NotANumber(1), 0).size(), 1u);
    ASSERT_TRUE(watch.turnEnded(NotANumber(2), 1).empty());
    const std::vector<DeviceStatus> told = watch.turnEnded(NotANumber(3), DeviceStatusWatch::SimilarErrorsEveryMs);
    ASSERT_EQ(told.size(), 1u);
    // The first error was told by itself, so only the second and third are counted, and the text
    // is the third's.
    EXPECT_EQ(told[0].similar, 2);
    EXPECT_EQ(told[0].error, NotANumber(3).error);
    // A count isn't a change, so the state before it is Failing as well.
    EXPECT_EQ(told[0].previous, S::Failing);
    EXPECT_EQ(told[0].detail, QString());
}
