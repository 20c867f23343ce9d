#pragma once

#include "alarm/alarm_tracker.h"
#include "core/device_turn.h"
#include "core/path_bytes.h"

#include <QObject>

#include <optional>
#include <vector>

// The alarms of a running monitor. It is told of the finished turns and
// tells every change through its signals. Until limits are set
// (a "riasztas.ini" is there) it watches nothing and tells nothing.
class AlarmWatch final : public QObject {
    Q_OBJECT
public:
    explicit AlarmWatch(QObject* parent = nullptr);

    // Reads "riasztas.ini" from folder and turns the alarms on when it is
    // there; bad lines are left out, and the warning about them returned.
    std::optional<QString> Load(const PathBytes& folder);
    // Turns the alarms on with these limits, or off with nothing.
    void SetLimits(const std::optional<std::vector<AlarmLimit>>& limits);
    bool Enabled() const { return enabled_; }

    const AlarmTracker& Tracker() const { return tracker_; }

    // A finished turn, as the engine tells it.
    void TurnEnded(const DeviceTurn& turn);

signals:
    // One change of a value or a device.
    void Changed(const AlarmChange& change);
    // The alarm states changed (or the alarms were turned on or off): what
    // shows them is to be brought up to date.
    void StatesChanged();

private:
    AlarmTracker tracker_;
    bool enabled_ = false;
};
