#pragma once

#include "core/text.h"

#include <QDateTime>
#include <QString>

// What one device's turn produced, for whoever watches the polls: the log,
// the alarms, the metrics, the history. Handed over when the turn has
// ended and its row is written; the watcher never reaches back into the poll.
struct DeviceTurn {
    int device = 0;            // 0 for the first line of "ip.ini"
    Text host;                 // the device's host from "ip.ini"
    bool answered = false;     // the name query gave a value
    Text model;                // the model after identification
    Text generation;           // the MIB generation after identification
    ReadingSlots readings{};   // slot 0 the name, then the model's values and sensor names
    QDateTime at;              // wall time when the turn ended
    QString error;             // the error that ended the turn (its box's text); empty when none
};
