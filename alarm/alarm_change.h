#pragma once

#include "core/text.h"
#include "polling/sensor_values.h"

#include <QDateTime>

#include <optional>

// What happened to a value or a device.
enum class AlarmEvent {
    High,     // the value went above its upper bound
    Low,      // the value went below its lower bound
    Inside,   // the value is back inside its bounds
    Down,     // the device stopped answering (its name query gave nothing)
    Up,       // the device answers again
};

// Where a value stands against one range of bounds.
enum class AlarmLevel { Unknown, Inside, Low, High };

// How bad a state is: a value outside its warning range only, outside its
// critical range (the one range of a limit without a warning range), or a
// device that does not answer.
enum class AlarmSeverity { None, Warning, Critical };

// One change of an alarm state, with everything a notification or the alarm
// program is told. The SNMP community is never part of it.
struct AlarmChange {
    AlarmEvent event = AlarmEvent::Down;
    AlarmSeverity severity = AlarmSeverity::Critical;   // of the new state; None for a state back to normal
    int device = 0;            // the device's place in "ip.ini", from 0
    Text host;                 // from "ip.ini"
    Text name;                 // the name the device last sent ("---" when it never answered)
    QString localName;         // what the user calls the device (nevek.ini); empty: nothing
    QString place;             // where it stands (nevek.ini); empty: not told
    int sensor = 0;            // the value's place in the row, 1 to 6; 0 for a device's change
    Text sensorName;
    SensorKind kind = SensorKind::Temperature;
    Text valueText;            // as the row shows it, without its unit
    std::optional<double> value;
    std::optional<double> low;           // the critical range
    std::optional<double> high;
    std::optional<double> warningLow;    // the warning range
    std::optional<double> warningHigh;
    QDateTime at;
    int reminder = 0;          // 0 for the change itself, n for its n-th reminder
    bool acknowledged = false; // someone has acknowledged this state

    bool isProblem() const { return event == AlarmEvent::High || event == AlarmEvent::Low || event == AlarmEvent::Down; }
};
