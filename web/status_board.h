#pragma once

#include "alarm/alarm_limits.h"
#include "config/device_names.h"
#include "polling/device_turn.h"
#include "core/text.h"
#include "polling/grid_row.h"
#include "polling/sensor_values.h"

#include <QDateTime>
#include <QLocale>

#include <array>
#include <optional>
#include <vector>

// What the status page shows, as the monitor last told it: the grid's rows
// as the window shows them (alarm colours laid over), each device's last
// turn, the time of the last poll and the countdown. It holds no community
// and nothing else of a device's access.
class StatusBoard {
public:
    struct Device {
        Text host;
        std::optional<bool> answering;     // nothing until its first turn
        Text name;                         // as its last turn told it ("---" when silent)
        Text model;
        const DeviceModel* known = nullptr;   // its model's entry, of its last turn
        Text generation;
        std::vector<SensorValue> values;   // of its last turn, when it answered
        GridRow row;                       // as shown
        DeviceLabel label;                 // what the user calls it and where it stands
    };

    // The devices of the configuration (their hosts) and the poll period.
    void configure(const std::vector<Text>& hosts, int pollPeriodSeconds);
    // The devices' local names and places, in device order.
    void setLabels(const std::vector<DeviceLabel>& labels);
    // Row 0 the headings, device d in row d + 1.
    void setRow(int row, const GridRow& contents);
    void turnEnded(const DeviceTurn& turn);
    void setCountdown(qint64 secondsLeft) { secondsLeft_ = secondsLeft; }
    void pollStarted() { polling_ = true; }
    void pollFinished(const QDateTime& at);
    // The limits the alarms watch now (none without alarms).
    void setLimits(std::vector<AlarmLimit> limits);
    // The limits of one device (index into the device table) with a bound.
    std::vector<AlarmLimit> limitsOf(int device) const;

    // The monitor's name (--instance-name, beallitasok.ini), for the
    // page's title; empty when it has none.
    void setMonitorName(const QString& name) { monitorName_ = name; }
    const QString& monitorName() const { return monitorName_; }

    const GridRow& headings() const { return headings_; }
    const std::vector<Device>& devices() const { return devices_; }
    bool polling() const { return polling_; }
    qint64 secondsLeft() const { return secondsLeft_; }
    int pollPeriodSeconds() const { return period_; }
    // Invalid before the first poll has ended.
    const QDateTime& lastPollAt() const { return lastPollAt_; }
    // Changes whenever anything shown changes.
    quint64 revision() const { return revision_; }

private:
    GridRow headings_{};
    std::vector<Device> devices_;
    int period_ = 0;
    qint64 secondsLeft_ = 0;
    bool polling_ = false;
    QDateTime lastPollAt_;
    std::vector<AlarmLimit> limits_;
    quint64 revision_ = 0;
    QString monitorName_;
};

// The page's class of a grid cell and the API's word for it, from what the
// row says it is (never from its colours): "heading" in the heading row;
// in a device's row the alarm its value shows ("alarm-high", "alarm-low",
// "warning-high", "warning-low"), else "failed" in a silent device's row,
// else "normal".
const char* CellKindName(const GridRow& row, std::size_t column, bool heading = false);
// The API's word for the alarm a value shows: "high" or "low" past an alarm
// (critical) bound, "warning-high" or "warning-low" past a warning bound
// only; nullptr for none.
const char* AlarmName(AlarmMark mark);
