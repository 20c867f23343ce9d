#include "alarm/alarm_tracker.h"

#include "polling/device_models.h"

#include <algorithm>

namespace {

// A bound is passed or cleared by no less than this, so that a bound and a
// value written with the same digits compare as they read.
constexpr double Slack = 1e-9;

AlarmLevel Judge(AlarmLevel was, double value, const AlarmLimit& limit, double margin)
{
    if (limit.high && value > *limit.high + Slack)
        return AlarmLevel::High;
    if (limit.low && value < *limit.low - Slack)
        return AlarmLevel::Low;
    // Inside the bounds: a value that was out comes back only once it is
    // inside by the margin.
    if (was == AlarmLevel::High && limit.high && value > *limit.high - margin + Slack)
        return AlarmLevel::High;
    if (was == AlarmLevel::Low && limit.low && value < *limit.low + margin - Slack)
        return AlarmLevel::Low;
    return AlarmLevel::Inside;
}

AlarmEvent EventOf(AlarmLevel level)
{
    switch (level) {
    case AlarmLevel::High:
        return AlarmEvent::High;
    case AlarmLevel::Low:
        return AlarmEvent::Low;
    default:
        return AlarmEvent::Inside;
    }
}

} // namespace

int ValueColumn(const Text& model, int sensor)
{
    const DeviceModel* known = FindModel(model);
    return known ? known->ValueColumn(sensor) : -1;
}

void AlarmTracker::SetLimits(const std::vector<AlarmLimit>& limits)
{
    const std::vector<AlarmLimit> old = limitList_;
    limitList_ = limits;
    for (int device = 0; device < TableSize; ++device) {
        for (int sensor = 1; sensor <= 6; ++sensor) {
            const auto same = [&](const AlarmLimit& l) { return l.device == device && l.sensor == sensor; };
            const auto before = std::find_if(old.begin(), old.end(), same);
            const AlarmLimit* now = LimitOf(device, sensor);
            const bool kept = now && before != old.end() && *before == *now;
            if (!kept)
                devices_[device].values[sensor] = ValueState{};
        }
        MarkCells(devices_[device]);
    }
}

void AlarmTracker::MarkCells(DeviceState& device)
{
    device.cells.fill(AlarmLevel::Inside);
    if (device.link != DeviceState::Link::Up)
        return;
    for (int sensor = 1; sensor <= 6; ++sensor) {
        const int column = ValueColumn(device.model, sensor);
        const AlarmLevel level = device.values[sensor].level;
        if (column >= 0 && (level == AlarmLevel::Low || level == AlarmLevel::High))
            device.cells[column] = level;
    }
}

const AlarmLimit* AlarmTracker::LimitOf(int device, int sensor) const
{
    for (const AlarmLimit& limit : limitList_) {
        if (limit.device == device && limit.sensor == sensor)
            return &limit;
    }
    return nullptr;
}

std::vector<AlarmChange> AlarmTracker::Turn(const DeviceTurn& turn)
{
    std::vector<AlarmChange> changes;
    if (turn.device < 0 || turn.device >= TableSize)
        return changes;
    DeviceState& device = devices_[turn.device];

    AlarmChange base;
    base.device = turn.device;
    base.host = turn.host;
    base.at = turn.at;

    if (!turn.answered) {
        if (device.link != DeviceState::Link::Down) {
            AlarmChange down = base;
            down.event = AlarmEvent::Down;
            down.name = device.name;
            device.down = down;
            changes.push_back(down);
        }
        device.link = DeviceState::Link::Down;
        MarkCells(device);
        return changes;
    }

    device.name = turn.readings[0];
    base.name = device.name;
    if (device.link == DeviceState::Link::Down) {
        AlarmChange up = base;
        up.event = AlarmEvent::Up;
        changes.push_back(up);
    }
    device.link = DeviceState::Link::Up;
    device.model = turn.model;

    for (const SensorValue& value : SensorValues(turn.model, turn.readings)) {
        const AlarmLimit* limit = LimitOf(turn.device, value.sensor);
        if (!limit || value.sensor >= int(device.values.size()))
            continue;
        ValueState& state = device.values[value.sensor];
        AlarmChange reading = base;
        reading.sensor = value.sensor;
        reading.sensorName = value.name;
        reading.kind = value.kind;
        reading.valueText = value.valueText;
        reading.value = value.value;
        reading.low = limit->low;
        reading.high = limit->high;
        if (!value.value)
            continue;   // nothing read: the state stays as it was
        const double margin = value.kind == SensorKind::Humidity ? HumidityMargin : TemperatureMargin;
        const AlarmLevel level = Judge(state.level, *value.value, *limit, margin);
        const bool first = state.level == AlarmLevel::Unknown;
        const bool changed = level != state.level && !(first && level == AlarmLevel::Inside);
        reading.event = EventOf(level);
        state.level = level;
        state.last = reading;
        if (changed)
            changes.push_back(reading);
    }
    MarkCells(device);
    return changes;
}

AlarmLevel AlarmTracker::Level(int device, int sensor) const
{
    if (device < 0 || device >= TableSize || sensor < 1 || sensor > 6)
        return AlarmLevel::Unknown;
    return devices_[device].values[sensor].level;
}

bool AlarmTracker::IsDown(int device) const
{
    return device >= 0 && device < TableSize && devices_[device].link == DeviceState::Link::Down;
}

AlarmLevel AlarmTracker::CellLevel(int column, int row) const
{
    const int device = row - 1;
    if (device < 0 || device >= TableSize || column < 0 || column >= GridColumns)
        return AlarmLevel::Inside;
    const AlarmLevel level = devices_[device].cells[column];
    return level == AlarmLevel::Unknown ? AlarmLevel::Inside : level;
}

std::vector<AlarmChange> AlarmTracker::Problems() const
{
    std::vector<AlarmChange> problems;
    for (const DeviceState& device : devices_) {
        if (device.link == DeviceState::Link::Down) {
            problems.push_back(device.down);
            continue;
        }
        for (const ValueState& value : device.values) {
            if (value.level == AlarmLevel::Low || value.level == AlarmLevel::High)
                problems.push_back(value.last);
        }
    }
    return problems;
}
