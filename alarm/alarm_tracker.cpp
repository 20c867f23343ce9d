/*
 * Turns the finished polls of each device into alarm changes and reminders, and keeps the state
 * from which the problem list and the grid marks are read. A turn first settles whether the device
 * is silent, then takes each limited value through Judge for its two ranges and through a
 * DelayedState per range, and merges the results into one severity and side. Only a difference
 * from the stored pair is told as a change. Turns have to come with a nowMs that does not run
 * backwards, since delays and reminders in seconds are differences of it.
 */
#include "alarm/alarm_tracker.h"

#include "polling/device_models.h"

#include <algorithm>

namespace {

// A bound is passed or cleared by no less than this, so that a bound and a
// value written with the same digits compare as they read.
constexpr double Slack = 1e-9;

// Answering has to equal the 0 a DelayedState starts with, so that a device answering at its first
// turn makes no change.
constexpr int Answering = 0;
constexpr int Silent = 1;

// Going out is judged against the bound itself, coming back against the bound less the margin,
// hence the need for the previous level. With high 30 and margin 0.5, 30.1 gives High, 29.6 then
// stays High and 29.5 gives Inside; coming from Inside, 29.6 is simply Inside. A bound that is not
// set never raises its side.
AlarmLevel Judge(AlarmLevel was, double value, const std::optional<double>& low, const std::optional<double>& high,
                 double margin)
{
    if (high && value > *high + Slack)
        return AlarmLevel::High;
    if (low && value < *low - Slack)
        return AlarmLevel::Low;
    // Inside the bounds: a value that was out comes back only once it is
    // inside by the margin.
    if (was == AlarmLevel::High && high && value > *high - margin + Slack)
        return AlarmLevel::High;
    if (was == AlarmLevel::Low && low && value < *low + margin - Slack)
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

// The 0 of a DelayedState means no alarm and is mapped to Inside by hand; other numbers are the
// enum's own, as StateOf stored them.
AlarmLevel Raised(const DelayedState& state)
{
    return state.raised() == 0 ? AlarmLevel::Inside : static_cast<AlarmLevel>(state.raised());
}

// Unknown and Inside both become 0, so a first reading within its bounds starts no delay.
int StateOf(AlarmLevel level)
{
    return level == AlarmLevel::Low || level == AlarmLevel::High ? static_cast<int>(level) : 0;
}

} // namespace

// Any turn that shows the raised state again cancels the running count. With a delay of 3 polls,
// the states 0, 1, 1, 0, 1, 1, 1 raise 1 only at the last turn.
bool DelayedState::take(int state, const AlarmSpan& delay, qint64 nowMs)
{
    if (state == raised_) {
        candidate_ = raised_;
        polls_ = 0;
        return false;
    }
    // The time runs from the first sighting: a delay of 60 seconds with turns at 0, 25, 50 and 75
    // seconds is met at 75.
    if (state != candidate_ || polls_ == 0) {
        candidate_ = state;
        polls_ = 0;
        sinceMs_ = nowMs;
    }
    ++polls_;
    // A delay of 0 polls acts like 1, so the state rises at once. The seconds are widened before
    // the multiplication, which could overflow an int.
    const bool lasted = delay.unit == AlarmSpan::Unit::Polls ? polls_ >= std::max(1, delay.count)
                                                             : nowMs - sinceMs_ >= qint64(delay.count) * 1000;
    if (!lasted)
        return false;
    raised_ = state;
    polls_ = 0;
    return true;
}


void AlarmTracker::setRules(const AlarmRules& rules)
{
    // The copy is needed because limitOf below reads rules_, which must already hold the new rules
    // while the old ones are compared.
    const AlarmRules old = rules_;
    rules_ = rules;
    for (int device = 0; device < TableSize; ++device) {
        for (int sensor = 1; sensor <= 6; ++sensor) {
            const auto same = [&](const AlarmLimit& l) { return l.device == device && l.sensor == sensor; };
            const auto before = std::find_if(old.limits.begin(), old.limits.end(), same);
            const AlarmLimit* now = limitOf(device, sensor);
            const bool kept = now && before != old.limits.end() && *before == *now;
            // This drops a raised alarm, its delays and its acknowledgement without telling a
            // change. The device's silence state is left alone.
            if (!kept)
                devices_[device].values[sensor] = ValueState{};
        }
        // The cells are a cache of the value states, so they are rebuilt after any reset.
        markCells(devices_[device]);
    }
}

void AlarmTracker::markCells(DeviceState& device)
{
    // Clearing first leaves no mark behind in a column that the present model does not use.
    device.cells.fill(AlarmLevel::Inside);
    device.cellSeverities.fill(AlarmSeverity::None);
    if (!device.answered)
        return;
    for (int sensor = 1; sensor <= 6; ++sensor) {
        const int column = device.known ? device.known->valueColumn(sensor) : -1;
        const ValueState& value = device.values[sensor];
        if (column >= 0 && value.severity != AlarmSeverity::None) {
            device.cells[column] = value.side;
            device.cellSeverities[column] = value.severity;
        }
    }
}

const AlarmLimit* AlarmTracker::limitOf(int device, int sensor) const
{
    // The first matching limit wins. The pointer leads into rules_ and must not be kept across
    // setRules.
    for (const AlarmLimit& limit : rules_.limits) {
        if (limit.device == device && limit.sensor == sensor)
            return &limit;
    }
    return nullptr;
}

// The limit's own delay comes first, then, for a device's silence only, the silence default, then
// the general default.
AlarmSpan AlarmTracker::delayOf(const AlarmLimit* limit, bool device) const
{
    if (limit && limit->delay)
        return *limit->delay;
    if (device && rules_.defaults.silence)
        return *rules_.defaults.silence;
    return rules_.defaults.delay;
}

AlarmSpan AlarmTracker::reminderOf(const AlarmLimit* limit) const
{
    return limit && limit->reminder ? *limit->reminder : rules_.defaults.reminder;
}

// Polls are counted from the turn after the last telling, so an interval of 10 polls is due at the
// tenth turn after it.
bool AlarmTracker::due(const Reminding& reminding, const AlarmSpan& interval, qint64 nowMs)
{
    if (reminding.acknowledged || interval.isNone())
        return false;
    return interval.unit == AlarmSpan::Unit::Polls ? reminding.polls >= interval.count
                                                   : nowMs - reminding.toldMs >= qint64(interval.count) * 1000;
}

std::vector<AlarmChange> AlarmTracker::turn(const DeviceTurn& turn, qint64 nowMs)
{
    std::vector<AlarmChange> changes;
    if (turn.device < 0 || turn.device >= TableSize)
        return changes;
    DeviceState& device = devices_[turn.device];
    device.seen = true;
    device.host = turn.host;
    device.answered = turn.answered;

    AlarmChange base;
    base.device = turn.device;
    base.host = turn.host;
    base.at = turn.at;

    const AlarmLimit* answers = limitOf(turn.device, DeviceAnswerSensor);
    const bool silenceChanged = device.silence.take(turn.answered ? Answering : Silent, delayOf(answers, true), nowMs);
    // Read after take, so it already includes this turn's result.
    const bool down = device.silence.raised() == Silent;
    // A silent turn leaves these as they were, so a Down change carries the name last read, or
    // "---" if there was none.
    if (turn.answered) {
        device.name = turn.readings[0];
        device.model = turn.model;
        device.known = turn.known;
    }
    base.name = device.name;
    if (silenceChanged) {
        AlarmChange change = base;
        change.event = down ? AlarmEvent::Down : AlarmEvent::Up;
        change.severity = down ? AlarmSeverity::Critical : AlarmSeverity::None;
        // This copy serves the reminders, acknowledge() and problems() for as long as the silence
        // lasts.
        if (down)
            device.down = change;
        device.reminding = Reminding{nowMs};
        changes.push_back(change);
    } else if (down) {
        // Turns that answer while the alarm has not yet cleared count too.
        ++device.reminding.polls;
        if (due(device.reminding, reminderOf(answers), nowMs)) {
            AlarmChange reminder = device.down;
            reminder.at = turn.at;
            reminder.reminder = ++device.reminding.count;
            device.reminding.toldMs = nowMs;
            device.reminding.polls = 0;
            changes.push_back(reminder);
        }
    }
    // The values are not judged, so their poll counts neither advance nor restart; only their
    // marks go out.
    if (!turn.answered) {
        markCells(device);
        return changes;
    }

    for (const SensorValue& value : turn.values) {
        const AlarmLimit* limit = limitOf(turn.device, value.sensor);
        // The range check guards the index below; slot 0 of values stays unused.
        if (!limit || value.sensor < 1 || value.sensor >= int(device.values.size()))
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
        reading.warningLow = limit->warningLow;
        reading.warningHigh = limit->warningHigh;
        if (!value.value)
            continue;   // nothing read: the state stays as it was
        state.seen = true;
        const double margin = value.kind == SensorKind::Humidity ? HumidityMargin : TemperatureMargin;
        const AlarmSpan delay = delayOf(limit, false);
        // The raw levels follow every reading and carry the margin's memory, while the
        // DelayedStates hold what has been told. Judging from the raised level instead would lose
        // the margin during a delay.
        state.warningRaw = Judge(state.warningRaw, *value.value, limit->warningLow, limit->warningHigh, margin);
        state.criticalRaw = Judge(state.criticalRaw, *value.value, limit->low, limit->high, margin);
        state.warning.take(StateOf(state.warningRaw), delay, nowMs);
        state.critical.take(StateOf(state.criticalRaw), delay, nowMs);

        AlarmSeverity severity = AlarmSeverity::None;
        AlarmLevel side = AlarmLevel::Inside;
        // Critical hides a warning raised at the same time. With high bounds 27 and 30 and no
        // delay, a fall from 31 to 29.5 clears only the critical range and is told as a change to
        // Warning, High.
        if (Raised(state.critical) != AlarmLevel::Inside) {
            severity = AlarmSeverity::Critical;
            side = Raised(state.critical);
        } else if (Raised(state.warning) != AlarmLevel::Inside) {
            severity = AlarmSeverity::Warning;
            side = Raised(state.warning);
        }
        reading.event = EventOf(side);
        reading.severity = severity;
        // The side counts as well: a jump from critical Low to critical High is a change at equal
        // severity.
        const bool changed = severity != state.severity || side != state.side;
        state.severity = severity;
        state.side = side;
        if (changed) {
            // A fresh Reminding also ends the acknowledgement, so a problem that worsens or eases
            // is reminded of again.
            state.reminding = Reminding{nowMs};
            state.last = reading;
            changes.push_back(reading);
            continue;
        }
        // The stored reading is renewed at each turn that reads the value, so problems() shows the
        // present value with its acknowledgement and reminder number.
        reading.acknowledged = state.reminding.acknowledged;
        reading.reminder = state.reminding.count;
        state.last = reading;
        // While the device's own alarm is up, its values give no reminders, though their changes
        // are still told.
        if (severity == AlarmSeverity::None || down)
            continue;
        ++state.reminding.polls;
        if (due(state.reminding, reminderOf(limit), nowMs)) {
            reading.reminder = ++state.reminding.count;
            state.reminding.toldMs = nowMs;
            state.reminding.polls = 0;
            state.last = reading;
            changes.push_back(reading);
        }
    }
    markCells(device);
    return changes;
}

std::vector<AlarmChange> AlarmTracker::acknowledge()
{
    return acknowledge(-1, -1);
}

std::vector<AlarmChange> AlarmTracker::acknowledge(int onlyDevice, int onlySensor)
{
    // -1, -1: every problem.
    const bool all = onlyDevice < 0;
    std::vector<AlarmChange> acknowledged;
    for (std::size_t index = 0; index < devices_.size(); ++index) {
        DeviceState& device = devices_[index];
        if (!all && int(index) != onlyDevice)
            continue;
        // A device that is down is acknowledged as one problem, matching what problems() lists.
        // Its values are skipped and stay unacknowledged for when it is back.
        if (device.silence.raised() == Silent) {
            if (!all && onlySensor != 0)
                continue;
            if (!device.reminding.acknowledged) {
                device.reminding.acknowledged = true;
                device.down.acknowledged = true;
                acknowledged.push_back(device.down);
            }
            continue;
        }
        for (ValueState& value : device.values) {
            // What is already acknowledged is passed over, so a second call returns only new
            // problems.
            if (value.severity == AlarmSeverity::None || value.reminding.acknowledged)
                continue;
            if (!all && value.last.sensor != onlySensor)
                continue;
            value.reminding.acknowledged = true;
            value.last.acknowledged = true;
            // The state itself is acknowledged, not one of its reminders.
            AlarmChange state = value.last;
            state.reminder = 0;
            acknowledged.push_back(state);
        }
    }
    return acknowledged;
}

AlarmLevel AlarmTracker::level(int device, int sensor) const
{
    if (device < 0 || device >= TableSize || sensor < 1 || sensor > 6)
        return AlarmLevel::Unknown;
    const ValueState& value = devices_[device].values[sensor];
    return value.seen ? value.side : AlarmLevel::Unknown;
}

AlarmSeverity AlarmTracker::severity(int device, int sensor) const
{
    if (device < 0 || device >= TableSize || sensor < 1 || sensor > 6)
        return AlarmSeverity::None;
    return devices_[device].values[sensor].severity;
}

// Tells each range apart where level() gives the merged side: a value critically High can have its
// warning range High too.
AlarmLevel AlarmTracker::rangeLevel(int device, int sensor, AlarmSeverity range) const
{
    if (device < 0 || device >= TableSize || sensor < 1 || sensor > 6)
        return AlarmLevel::Unknown;
    const AlarmLimit* limit = limitOf(device, sensor);
    const ValueState& value = devices_[device].values[sensor];
    if (!limit || !value.seen)
        return AlarmLevel::Unknown;
    if (range == AlarmSeverity::Warning)
        return limit->hasWarning() ? Raised(value.warning) : AlarmLevel::Unknown;
    return limit->hasCritical() ? Raised(value.critical) : AlarmLevel::Unknown;
}

bool AlarmTracker::isDown(int device) const
{
    return device >= 0 && device < TableSize && devices_[device].silence.raised() == Silent;
}

bool AlarmTracker::seen(int device) const
{
    return device >= 0 && device < TableSize && devices_[device].seen;
}

Text AlarmTracker::host(int device) const
{
    return device >= 0 && device < TableSize ? devices_[device].host : Text();
}

AlarmLevel AlarmTracker::cellLevel(int column, int row) const
{
    // Grid row 1 is device 0; row 0 belongs to no device and falls to the range check.
    const int device = row - 1;
    if (device < 0 || device >= TableSize || column < 0 || column >= GridColumns)
        return AlarmLevel::Inside;
    const AlarmLevel level = devices_[device].cells[column];
    // Before markCells first runs, the cells are only value-initialized, so an Unknown among them
    // is told as Inside.
    return level == AlarmLevel::Unknown ? AlarmLevel::Inside : level;
}

AlarmSeverity AlarmTracker::cellSeverity(int column, int row) const
{
    const int device = row - 1;
    if (device < 0 || device >= TableSize || column < 0 || column >= GridColumns)
        return AlarmSeverity::None;
    return devices_[device].cellSeverities[column];
}

namespace {

AlarmMark MarkOf(AlarmLevel side, AlarmSeverity severity)
{
    if (severity == AlarmSeverity::None)
        return AlarmMark::None;
    const bool warning = severity == AlarmSeverity::Warning;
    switch (side) {
    case AlarmLevel::Low:
        return warning ? AlarmMark::WarningLow : AlarmMark::CriticalLow;
    case AlarmLevel::High:
        return warning ? AlarmMark::WarningHigh : AlarmMark::CriticalHigh;
    case AlarmLevel::Unknown:
    case AlarmLevel::Inside:
        break;
    }
    return AlarmMark::None;
}

} // namespace

AlarmMark AlarmTracker::cellMark(int column, int row) const
{
    return MarkOf(cellLevel(column, row), cellSeverity(column, row));
}

AlarmMark AlarmTracker::mark(int device, int sensor) const
{
    // The mark goes out at the first silent turn, even before the silence alarm has risen.
    if (device < 0 || device >= TableSize || sensor < 1 || sensor > 6 || !devices_[device].answered)
        return AlarmMark::None;
    const ValueState& value = devices_[device].values[sensor];
    return value.seen ? MarkOf(value.side, value.severity) : AlarmMark::None;
}

std::vector<AlarmChange> AlarmTracker::problems() const
{
    std::vector<AlarmChange> problems;
    for (const DeviceState& device : devices_) {
        // A silent device stands for its values, whose last readings are out of date.
        if (device.silence.raised() == Silent) {
            problems.push_back(device.down);
            continue;
        }
        for (const ValueState& value : device.values) {
            if (value.severity != AlarmSeverity::None)
                problems.push_back(value.last);
        }
    }
    return problems;
}
