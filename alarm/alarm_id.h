#pragma once

#include "alarm/alarm_change.h"

#include <QString>

#include <optional>

// An open alarm's name in the API, stable while it lasts: the device's line
// in ip.ini (from 1, as the rest of the API counts) and the value's sensor
// number, 0 for the device's silence ("3-2", "5-0"). An escalation keeps
// it: it is one problem with a worse level.
QString AlarmId(const AlarmChange& change);

struct AlarmKey {
    int device = 0;   // index into the device table
    int sensor = 0;
};
// The device and sensor an id names; nothing for anything else.
std::optional<AlarmKey> AlarmKeyOf(const QString& id);
