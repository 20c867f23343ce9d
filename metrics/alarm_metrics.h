#pragma once

#include "polling/grid_row.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class AlarmTracker;

// The alarms as the metrics page tells them: each limit's bounds, each
// range's state, each device's alarm for not answering. Taken from the
// alarm states when a poll completes (and when the limits change), so the
// page shows them as of the same poll as its readings.
struct AlarmMetrics {
    struct Value {
        int device = 0;        // index into the device table
        QString host;
        int sensor = 0;
        std::optional<double> low;           // the critical range
        std::optional<double> high;
        std::optional<double> warningLow;    // the warning range
        std::optional<double> warningHigh;
        std::optional<bool> critical;        // whether the range's alarm is up; nothing:
        std::optional<bool> warning;         // no such range, or no reading yet
        bool acknowledged = false;
        // The alarm the value shows, as the grid marks it; nothing before
        // its first reading.
        std::optional<AlarmMark> shown;
    };
    struct Device {
        int device = 0;
        QString host;
        bool down = false;
    };
    bool enabled = false;                    // a limits file is in use
    std::vector<Value> values;
    std::vector<Device> devices;             // the devices polled since the limits were set
};

// The snapshot of the tracker's states; hosts: the host of each configured
// device, in table order.
AlarmMetrics AlarmMetricsOf(const AlarmTracker* tracker, const std::vector<QString>& hosts);

// The families dravon5_alarm_limit, dravon5_alarm_active,
// dravon5_alarm_acknowledged, dravon5_reading_alarm and
// dravon5_device_down, appended to page.
void AppendAlarmMetrics(QByteArray& page, const AlarmMetrics& alarms);
