#include "alarm/alarm_watch.h"

#include "polling/poll_engine.h"

AlarmWatch::AlarmWatch(const MonitorState& state, QObject* parent) : QObject(parent), state_(state)
{
}

void AlarmWatch::Watch(PollEngine& engine)
{
    // A turn is judged once it has ended, from what the turn produced; the
    // engine knows nothing of alarms.
    connect(&engine, &PollEngine::RecordReady, this, &AlarmWatch::TurnEnded);
}

void AlarmWatch::Load(const PathBytes& folder, AppShell& shell)
{
    SetLimits(LoadAlarmLimits(folder, shell));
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
    const std::vector<AlarmChange> changes = tracker_.Turn(turn, state_.DeviceTable[HostField][turn.device]);
    for (const AlarmChange& change : changes)
        emit Changed(change);
    // The cells' colours follow the values even when no state changed
    // (a new model, a first reading inside its bounds).
    emit StatesChanged();
}
