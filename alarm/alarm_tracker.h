#pragma once

#include "alarm/alarm_change.h"
#include "alarm/alarm_limits.h"
#include "polling/device_turn.h"
#include "polling/grid_row.h"

#include <QtGlobal>

#include <array>
#include <vector>

// A state that changes only once the new state has lasted: seen at the given
// number of turns in a row, or for the given time since it was first seen.
// A state seen once and then gone again starts its count anew.
class DelayedState {
public:
    // Takes the state of one turn at nowMs (a monotonic clock); true when the
    // state risen to changed.
    bool take(int state, const AlarmSpan& delay, qint64 nowMs);
    int raised() const { return raised_; }

private:
    int raised_ = 0;
    int candidate_ = 0;
    int polls_ = 0;
    qint64 sinceMs_ = 0;
};

// The alarm state of every device and limited value, fed one finished device
// turn at a time. A value has up to two ranges, the warning range inside the
// critical one; each is judged on its own. A value leaves a range as soon as
// it passes a bound and comes back only once it is inside by the margin
// (0.5 °C, 1 % for the humidity), so a value hovering at a bound does not
// flap. A range's alarm rises once the value has stayed outside for the
// limit's delay and clears once it has stayed inside as long. A value that
// was not read ("---") keeps its state. A device's alarm rises once its name
// query has gone unanswered for the device's delay (by default at the first
// such turn) and clears once it has answered as long; a device's first turn
// reports only what is wrong. While a problem lasts it is told again at every
// reminder interval, until it is acknowledged or its state changes.
class AlarmTracker {
public:
    static constexpr double TemperatureMargin = 0.5;
    static constexpr double HumidityMargin = 1.0;

    // Replaces the rules. A value whose limit stays the same keeps its state;
    // the others are judged again at their device's next turn.
    void setRules(const AlarmRules& rules);
    void setLimits(const std::vector<AlarmLimit>& limits) { setRules({limits, {}}); }
    const std::vector<AlarmLimit>& limits() const { return rules_.limits; }
    const AlarmRules& rules() const { return rules_; }

    // The changes and reminders this turn makes, in the order of the row;
    // nowMs is the monotonic time of the turn's end, for delays and
    // reminders given in seconds.
    std::vector<AlarmChange> turn(const DeviceTurn& turn, qint64 nowMs = 0);

    // Acknowledges every problem of the moment: it is not told again until its
    // state changes. Returns the problems it acknowledged now.
    std::vector<AlarmChange> acknowledge();
    // The same for one problem only: the value (device, sensor) or, with
    // sensor 0, the device's silence.
    std::vector<AlarmChange> acknowledge(int device, int sensor);

    // The side of a value (1 to 6) of a device as told: Inside, Low or High,
    // Unknown before its first reading.
    AlarmLevel level(int device, int sensor) const;
    // How bad the value's state is.
    AlarmSeverity severity(int device, int sensor) const;
    // The state of one of the value's ranges (Warning or Critical) as told;
    // Unknown when the value has no such range or no reading yet.
    AlarmLevel rangeLevel(int device, int sensor, AlarmSeverity range) const;
    // Whether the device's alarm for not answering is up.
    bool isDown(int device) const;
    // Whether the device has had a turn since the rules were set.
    bool seen(int device) const;
    // The host the device's last turn came from.
    Text host(int device) const;
    // The alarm of the grid cell at (column, row): Low or High for a value
    // cell of an answered device whose value is out of bounds, else Inside;
    // and how bad it is.
    AlarmLevel cellLevel(int column, int row) const;
    AlarmSeverity cellSeverity(int column, int row) const;
    // The same as one mark: what the cell shows.
    AlarmMark cellMark(int column, int row) const;
    // The alarm a device's value (1 to 6) shows as of its last turn: none
    // while its state is normal, before its first reading, or while the
    // device is silent.
    AlarmMark mark(int device, int sensor) const;
    // What is wrong now, a change each, in table order.
    std::vector<AlarmChange> problems() const;

private:
    // When a lasting problem was last told, for its reminders.
    struct Reminding {
        qint64 toldMs = 0;
        int polls = 0;
        int count = 0;
        bool acknowledged = false;
    };
    struct ValueState {
        bool seen = false;
        AlarmLevel warningRaw = AlarmLevel::Unknown;
        AlarmLevel criticalRaw = AlarmLevel::Unknown;
        DelayedState warning;    // raised levels as ints of AlarmLevel
        DelayedState critical;
        AlarmSeverity severity = AlarmSeverity::None;
        AlarmLevel side = AlarmLevel::Inside;
        Reminding reminding;
        AlarmChange last;   // the value's last change or reading, for the list of problems
    };
    struct DeviceState {
        bool seen = false;
        bool answered = false;   // at its last turn
        DelayedState silence;    // 1 while its alarm is up
        Reminding reminding;
        Text model;
        const DeviceModel* known = nullptr;   // the model's entry, of its last answered turn
        Text host;
        Text name = "---";
        std::array<ValueState, 7> values{};   // by sensor, 1 to 6
        AlarmChange down;
        // The mark of each grid column of the device's row, kept from its
        // last turn: the grid asks for every cell at every repaint check.
        std::array<AlarmLevel, GridColumns> cells{};
        std::array<AlarmSeverity, GridColumns> cellSeverities{};
    };

    const AlarmLimit* limitOf(int device, int sensor) const;
    AlarmSpan delayOf(const AlarmLimit* limit, bool device) const;
    AlarmSpan reminderOf(const AlarmLimit* limit) const;
    static bool due(const Reminding& reminding, const AlarmSpan& interval, qint64 nowMs);
    static void markCells(DeviceState& device);

    AlarmRules rules_;
    std::array<DeviceState, TableSize> devices_{};
};
