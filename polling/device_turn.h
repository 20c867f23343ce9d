#pragma once

#include "core/text.h"
#include "polling/sensor_values.h"

#include <QDateTime>
#include <QString>

#include <vector>

// What one device's turn produced, for whoever watches the polls: the log,
// the alarms, the metrics, the history, the database, the web. Handed over
// when the turn has ended and its row is written; the watcher never reaches
// back into the poll. The values are made once, by the poll, from the
// numbers the channel read: nobody reads a value back out of its text.
struct DeviceTurn {
    int device = 0;            // 0 for the first line of "ip.ini"
    Text host;                 // the device's host from "ip.ini"
    bool answered = false;     // the name query gave a value
    Text model;                // the model after identification (a description when it is no model of the table)
    Text generation;           // the MIB generation after identification
    ReadingSlots readings{};   // slot 0 the name, then the model's values and sensor names, as shown and logged
    QDateTime at;              // wall time when the turn ended
    QString error;             // the error that ended the turn (its box's text); empty when none
    // The model's entry in the model table; nothing for a device of no
    // model the monitor reads.
    const DeviceModel* known = nullptr;
    // The values of an answered device of a known model, in the order the
    // row shows them; empty for any other turn.
    std::vector<SensorValue> values{};
    // With an error: what is wrong and what to do, in Hungarian (empty when
    // there is nothing to add).
    QString cause{};
    QString remedy{};
};
