/*
 * Connects the alarm rules and the finished turns to an AlarmTracker and passes its results on as
 * signals. Rules switch it on or off; while it is off, turns and acknowledgements do nothing.
 */
#include "alarm/alarm_watch.h"

#include "polling/device_models.h"

AlarmWatch::AlarmWatch(const MonotonicClock* monotonic, QObject* parent) : QObject(parent), monotonic_(monotonic)
{
}

std::optional<QString> AlarmWatch::load(const PathBytes& folder)
{
    LoadedAlarmLimits loaded = LoadAlarmLimits(folder);
    setRules(loaded.rules);
    return loaded.warning;
}

void AlarmWatch::setLimits(const std::optional<std::vector<AlarmLimit>>& limits)
{
    setRules(limits ? std::optional<AlarmRules>(AlarmRules{*limits, {}}) : std::nullopt);
}

void AlarmWatch::setRules(const std::optional<AlarmRules>& rules)
{
    const bool wasEnabled = enabled_;
    enabled_ = rules.has_value();
    // New rules may have their refusals told again.
    refused_.clear();
    // Switching off forgets every state and acknowledgement; replacing rules lets the tracker keep
    // those of unchanged limits.
    if (!enabled_)
        tracker_ = AlarmTracker{};
    else
        tracker_.setRules(*rules);
    if (enabled_ || wasEnabled)
        emit statesChanged();
}

void AlarmWatch::turnEnded(const DeviceTurn& turn)
{
    if (!enabled_ || turn.device < 0 || turn.device >= TableSize)
        return;
    checkSensors(turn);
    const qint64 nowMs = monotonic_ ? monotonic_->elapsedMs() : turn.at.toMSecsSinceEpoch();
    // The tracker is fully updated before the first signal, so a directly connected slot already
    // reads the new state.
    const std::vector<AlarmChange> changes = tracker_.turn(turn, nowMs);
    for (const AlarmChange& change : changes)
        emit changed(change);
    // The cells' colours follow the values even when no state changed
    // (a new model, a first reading inside its bounds).
    emit statesChanged();
}

std::vector<AlarmChange> AlarmWatch::acknowledge()
{
    return acknowledge(-1, -1);
}

std::vector<AlarmChange> AlarmWatch::acknowledge(int device, int sensor)
{
    if (!enabled_)
        return {};
    std::vector<AlarmChange> acknowledged = tracker_.acknowledge(device, sensor);
    if (!acknowledged.empty())
        emit statesChanged();
    return acknowledged;
}

void AlarmWatch::checkSensors(const DeviceTurn& turn)
{
    const DeviceModel* model = turn.answered ? turn.known : nullptr;
    if (!model)
        return;
    for (const AlarmLimit& limit : tracker_.limits()) {
        // With a model of 2 values, a limit on sensor 3 is refused.
        if (limit.device != turn.device || limit.sensor == DeviceAnswerSensor ||
            limit.sensor <= int(model->values.size()))
            continue;
        // The insertion succeeds only once per device and sensor, which keeps later turns from
        // repeating the message.
        if (refused_.insert({limit.device, limit.sensor}).second)
            emit limitRefused(MissingSensorMessage(limit.line, limit.device, turn.model, limit.sensor));
    }
}
