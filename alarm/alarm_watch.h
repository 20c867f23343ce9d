#pragma once

#include "alarm/alarm_tracker.h"
#include "core/clock.h"
#include "polling/device_turn.h"
#include "core/path_bytes.h"

#include <QObject>

#include <optional>
#include <set>
#include <utility>
#include <vector>

// The alarms of a running monitor. It is told of the finished turns and
// tells every change through its signals. Until limits are set
// (a "riasztas.ini" is there) it watches nothing and tells nothing.
class AlarmWatch final : public QObject {
    Q_OBJECT
public:
    // monotonic: the clock delays and reminders in seconds are counted on;
    // without one, they are counted on the turns' wall times.
    explicit AlarmWatch(const MonotonicClock* monotonic = nullptr, QObject* parent = nullptr);

    // Reads "riasztas.ini" from folder and turns the alarms on when it is
    // there; bad lines are left out, and the warning about them returned.
    std::optional<QString> load(const PathBytes& folder);
    // Turns the alarms on with these rules, or off with nothing.
    void setRules(const std::optional<AlarmRules>& rules);
    void setLimits(const std::optional<std::vector<AlarmLimit>>& limits);
    bool enabled() const { return enabled_; }

    const AlarmTracker& tracker() const { return tracker_; }

    // A finished turn, as the engine tells it.
    void turnEnded(const DeviceTurn& turn);
    // Acknowledges every problem of the moment (see AlarmTracker).
    std::vector<AlarmChange> acknowledge();
    std::vector<AlarmChange> acknowledge(int device, int sensor);

signals:
    // One change of a value or a device, or a reminder of a lasting one.
    void changed(const AlarmChange& change);
    // The alarm states changed (or the alarms were turned on or off): what
    // shows them is to be brought up to date.
    void statesChanged();
    // A limit names a value the device's model does not have: told once per
    // limit, when the model is first known.
    void limitRefused(const QString& message);

private:
    void checkSensors(const DeviceTurn& turn);

    const MonotonicClock* monotonic_;
    AlarmTracker tracker_;
    bool enabled_ = false;
    std::set<std::pair<int, int>> refused_;   // device and sensor
};
