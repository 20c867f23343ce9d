#pragma once

#include "core/monitor_state.h"

#include <QDateTime>

#include <functional>

// What one device's turn produced, for whoever watches the polls (the chart,
// and later the metrics and alarms). Handed over when the turn has ended and
// its row is written; the observer never reaches back into the poll.
struct DeviceTurn {
    int device = 0;            // index into DeviceTable, 0 for the first line of "ip.ini"
    bool answered = false;     // the name query gave a value
    Text model;                // DeviceModel after identification
    Text generation;           // MibGeneration after identification
    ReadingSlots readings{};   // slot 0 the name, then the model's values and sensor names
    QDateTime at;              // wall time when the turn ended
};

using DeviceTurnObserver = std::function<void(const DeviceTurn&)>;
// Called once a poll has visited every device (not when it was cut short).
using PollFinishedObserver = std::function<void(const QDateTime& at)>;
