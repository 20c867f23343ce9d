#pragma once

#include "alarm/alarm_change.h"
#include "alarm/alarm_limits.h"
#include "core/device_turn.h"

#include <array>
#include <vector>

// The alarm state of every device and limited value, fed one finished device
// turn at a time. A value leaves "inside" as soon as it passes a bound and
// comes back only once it is inside by the margin (0.5 °C, 1 % for the
// humidity), so a value hovering at a bound does not flap. A value that was
// not read ("---") keeps its state. A device stops answering when its name
// query gave nothing, and answers again at its next good turn; a device's
// first turn reports only what is wrong.
class AlarmTracker {
public:
    static constexpr double TemperatureMargin = 0.5;
    static constexpr double HumidityMargin = 1.0;

    // Replaces the limits. A value whose limit stays the same keeps its state;
    // the others are judged again at their device's next turn.
    void SetLimits(const std::vector<AlarmLimit>& limits);
    const std::vector<AlarmLimit>& Limits() const { return limitList_; }

    // The changes this turn makes, in the order of the row.
    std::vector<AlarmChange> Turn(const DeviceTurn& turn);

    // The level of a value (1 to 6) of a device as of its last turn.
    AlarmLevel Level(int device, int sensor) const;
    // Whether the device's last turn went unanswered.
    bool IsDown(int device) const;
    // The alarm of the grid cell at (column, row): Low or High for a value
    // cell of an answered device whose value is out of bounds, else Inside.
    AlarmLevel CellLevel(int column, int row) const;
    // What is wrong now, a change each, in table order.
    std::vector<AlarmChange> Problems() const;

private:
    struct ValueState {
        AlarmLevel level = AlarmLevel::Unknown;
        AlarmChange last;   // the value's last change or reading, for the list of problems
    };
    struct DeviceState {
        enum class Link { Unknown, Up, Down } link = Link::Unknown;
        Text model;
        Text name = "---";
        std::array<ValueState, 7> values{};   // by sensor, 1 to 6
        AlarmChange down;
        // The mark of each grid column of the device's row, kept from its
        // last turn: the grid asks for every cell at every repaint check.
        std::array<AlarmLevel, GridColumns> cells{};
    };

    const AlarmLimit* LimitOf(int device, int sensor) const;
    static void MarkCells(DeviceState& device);

    std::vector<AlarmLimit> limitList_;
    std::array<DeviceState, TableSize> devices_{};
};

// The grid column of a model's value (1 to 6, the humidity counted as one),
// as the reading row places it; -1 when the model has no such value.
int ValueColumn(const Text& model, int sensor);
