#pragma once

#include "core/text.h"
#include "core/path_bytes.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

// The name of the limits file in the working folder.
inline const QString AlarmLimitsFileName = QStringLiteral("riasztas.ini");

// One line of "riasztas.ini": the bounds of one value of one device.
struct AlarmLimit {
    int device = 0;     // index into DeviceTable: line 1 of "ip.ini" is device 0
    int sensor = 0;     // the value's place in the row, 1 to 6, the humidity counted as one
    std::optional<double> low;    // nothing: no lower bound
    std::optional<double> high;   // nothing: no upper bound

    bool operator==(const AlarmLimit&) const = default;
};

// What a limits file held: the limits of its good lines, and the numbers
// (from 1) of the lines that could not be read.
struct AlarmLimits {
    std::vector<AlarmLimit> limits;
    QList<int> badLines;
};

// Reads the lines of a limits file, "device line;sensor;lowest;highest" each.
// Blanks around a field are dropped, a bound may be empty and takes a decimal
// comma or point; an empty line is skipped. A line with another number of
// fields, a device outside 1 to 20, a sensor outside 1 to 6, a bound that is
// not a number, a lowest above the highest, or a value already limited by an
// earlier line is bad: it is listed and left out, the other lines still count.
AlarmLimits ParseAlarmLimits(const QList<Text>& lines);

// The file's text for the given limits, one line each, CR LF ended, bounds
// with a decimal point: what ParseAlarmLimits reads back as the same limits.
QByteArray FormatAlarmLimits(const std::vector<AlarmLimit>& limits);

// A bound as the file and the environment of the alarm program write it: a
// decimal point, no trailing zeros.
QString BoundText(double bound);

// The message for the bad lines of the file (one message for all of them).
QString BadLimitLinesMessage(const QList<int>& badLines);
// The message for a limits file that is there but cannot be read.
QString UnreadableLimitsMessage();

// What "riasztas.ini" gave: nothing when there is no such file (the monitor
// then has no alarms at all), else the limits that could be read (none, for
// an unreadable file); and a warning for a file that cannot be read or has
// bad lines. A limits file never stops monitoring.
struct LoadedAlarmLimits {
    std::optional<std::vector<AlarmLimit>> limits;
    std::optional<QString> warning;
};
LoadedAlarmLimits LoadAlarmLimits(const PathBytes& folder);
