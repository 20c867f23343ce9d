#pragma once

#include "alarm/alarm_change.h"

#include <QProcessEnvironment>
#include <QString>

// The texts a change is told in, Hungarian like the rest of the program.
// Device texts are shown as the grid shows them (UTF-8, or Windows-1250).

// The level's name as the alarm program and the notifications carry it:
// "critical", "warning" or "ok".
QString levelName(AlarmSeverity severity);

// The headline: what happened.
QString AlarmSummary(const AlarmChange& change);
// Which device (and value) it happened to, with the value and its bounds.
QString AlarmBody(const AlarmChange& change);
// Headline and details on one line, for standard error.
QString AlarmLine(const AlarmChange& change);
// A short line for the list of what is wrong now, marked when acknowledged.
QString ProblemLine(const AlarmChange& change);
// The line told when a problem is acknowledged.
QString AcknowledgedLine(const AlarmChange& change);

// The variables the alarm program gets, on top of the program's own
// environment: DRAVON5_EVENT, DRAVON5_STATE, DRAVON5_LEVEL,
// DRAVON5_REMINDER, DRAVON5_DEVICE, DRAVON5_HOST, DRAVON5_NAME (what the
// device calls itself), DRAVON5_LOCAL_NAME and DRAVON5_PLACE (nevek.ini),
// DRAVON5_SENSOR, DRAVON5_SENSOR_NAME, DRAVON5_KIND, DRAVON5_VALUE,
// DRAVON5_LOW, DRAVON5_HIGH, DRAVON5_WARNING_LOW, DRAVON5_WARNING_HIGH,
// DRAVON5_TIME and DRAVON5_MESSAGE. What does not apply is set empty.
void AddAlarmEnvironment(QProcessEnvironment& environment, const AlarmChange& change);
// The monitor's name on top: DRAVON5_MONITOR (empty without a name) and,
// with a name, DRAVON5_MESSAGE beginning with it in brackets, so a mail or
// a chat line from one of several rooms says which room it is.
void AddMonitorName(QProcessEnvironment& environment, const QString& monitorName);
// The alarm's line with the monitor's name in front of it, as it goes out.
QString NamedAlarmLine(const QString& monitorName, const QString& line);
