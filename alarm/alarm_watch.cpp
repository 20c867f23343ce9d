#include "alarm/alarm_watch.h"

#include "polling/device_models.h"

AlarmWatch::AlarmWatch(const MonotonicClock* monotonic, QObject* parent) : QObject(parent), monotonic_(monotonic)
{
}

std::optional<QString> AlarmWatch::Load(const PathBytes& folder)
{
    LoadedAlarmLimits loaded = LoadAlarmLimits(folder);
    SetRules(loaded.rules);
    return loaded.warning;
}

void AlarmWatch::SetLimits(const std::optional<std::vector<AlarmLimit>>& limits)
{
    SetRules(limits ? std::optional<AlarmRules>(AlarmRules{*limits, {}}) : std::nullopt);
}

void AlarmWatch::SetRules(const std::optional<AlarmRules>& rules)
{
    const bool wasEnabled = enabled_;
    enabled_ = rules.has_value();
    refused_.clear();
    if (!enabled_)
        tracker_ = AlarmTracker{};
    else
        tracker_.SetRules(*rules);
    if (enabled_ || wasEnabled)
        emit StatesChanged();
}

void AlarmWatch::TurnEnded(const DeviceTurn& turn)
{
    if (!enabled_ || turn.device < 0 || turn.device >= TableSize)
        return;
    CheckSensors(turn);
    const qint64 nowMs = monotonic_ ? monotonic_->ElapsedMs() : turn.at.toMSecsSinceEpoch();
    const std::vector<AlarmChange> changes = tracker_.Turn(turn, nowMs);
    for (const AlarmChange& change : changes)
        emit Changed(change);
    // The cells' colours follow the values even when no state changed
    // (a new model, a first reading inside its bounds).
    emit StatesChanged();
}

std::vector<AlarmChange> AlarmWatch::Acknowledge()
{
    return Acknowledge(-1, -1);
}

std::vector<AlarmChange> AlarmWatch::Acknowledge(int device, int sensor)
{
    if (!enabled_)
        return {};
    std::vector<AlarmChange> acknowledged = tracker_.Acknowledge(device, sensor);
    if (!acknowledged.empty())
        emit StatesChanged();
    return acknowledged;
}

void AlarmWatch::CheckSensors(const DeviceTurn& turn)
{
    const DeviceModel* model = turn.answered ? turn.known : nullptr;
    if (!model)
        return;
    for (const AlarmLimit& limit : tracker_.Limits()) {
        if (limit.device != turn.device || limit.sensor == DeviceAnswerSensor ||
            limit.sensor <= int(model->values.size()))
            continue;
        if (refused_.insert({limit.device, limit.sensor}).second)
            emit LimitRefused(MissingSensorMessage(limit.line, limit.device, turn.model, limit.sensor));
    }
}
