// A device's state as told to a service's log: a change is told once, and a
// state that holds poll after poll is not told again.
#include "monitor/device_status.h"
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
    return turn;
}

struct Told {
    std::optional<DeviceState> state;   // nothing: no change told
    std::optional<DeviceState> previous;
};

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
            const std::optional<DeviceStatus> status = watch.TurnEnded(c.turns[i]);
            ASSERT_EQ(status.has_value(), c.told[i].state.has_value());
            if (!status)
                continue;
            EXPECT_EQ(status->state, *c.told[i].state);
            EXPECT_EQ(status->previous, c.told[i].previous);
            EXPECT_EQ(status->host, c.turns[i].host);
            EXPECT_EQ(status->model, c.turns[i].model);
            EXPECT_EQ(status->error, c.turns[i].error);
            EXPECT_EQ(status->line(), 1);
        }
    }
}

TEST(DeviceStatusWatch, DevicesAreWatchedEachOnItsOwnAndAfreshAfterAReset)
{
    DeviceStatusWatch watch;
    EXPECT_TRUE(watch.TurnEnded(Turn(0, true, "Dravon5-2")));
    EXPECT_TRUE(watch.TurnEnded(Turn(3, true, "Dravon5-2"))) << "another device's first turn";
    EXPECT_FALSE(watch.TurnEnded(Turn(3, true, "Dravon5-2")));
    watch.Reset();
    const std::optional<DeviceStatus> again = watch.TurnEnded(Turn(3, true, "Dravon5-2"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->previous, std::nullopt);
    EXPECT_EQ(again->line(), 4);
    EXPECT_FALSE(watch.TurnEnded(Turn(MaxDevices, true, "Dravon5-2"))) << "no such line";
}
