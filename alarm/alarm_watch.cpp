#include "alarm/alarm_watch.h"

AlarmWatch::AlarmWatch(QObject* parent) : QObject(parent)
{
}

std::optional<QString> AlarmWatch::Load(const PathBytes& folder)
{
    LoadedAlarmLimits loaded = LoadAlarmLimits(folder);
    SetLimits(loaded.limits);
    return loaded.warning;
}

void AlarmWatch::SetLimits(const std::optional<std::vector<AlarmLimit>>& limits)
{
    const bool wasEnabled = enabled_;
    enabled_ = limits.has_value();
    if (!enabled_)
        tracker_ = AlarmTracker{};
    else
        tracker_.SetLimits(*limits);
    if (enabled_ || wasEnabled)
        emit StatesChanged();
}

void AlarmWatch::TurnEnded(const DeviceTurn& turn)
{
    if (!enabled_ || turn.device < 0 || turn.device >= TableSize)
        return;
    const std::vector<AlarmChange> changes = tracker_.Turn(turn);
    for (const AlarmChange& change : changes)
        emit Changed(change);
    // The cells' colours follow the values even when no state changed
    // (a new model, a first reading inside its bounds).
    emit StatesChanged();
}
