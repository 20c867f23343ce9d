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

// The most lines of "riasztas.ini" that are read. The file holds at most 120
// limits (20 devices, 6 values each); 4096 lines leave room for every limit
// with blank lines and a few stray ones between them, while a runaway file
// (a log written to the wrong name, say) costs a few hundred kilobytes and
// milliseconds instead of its whole size before the first poll.
inline constexpr int MaxLimitLines = 4096;

// The message for what of the file is not watched (one message for all of
// it): the bad lines, the first ten of them named and the rest counted, and,
// when the file ran past MaxLimitLines, that what follows was not read.
QString BadLimitLinesMessage(const QList<int>& badLines, bool cutShort = false);
// The message for a limits file that is there but cannot be read.
QString UnreadableLimitsMessage();

// What LoadAlarmLimits found: the limits (nothing when there is no file: the
// monitor then has no alarms at all), and the warning to show, if any.
struct LoadedAlarmLimits {
    std::optional<std::vector<AlarmLimit>> limits;
    std::optional<QString> warning;
};

// Reads "riasztas.ini" from folder, its first MaxLimitLines lines at most. A
// file that cannot be read, has bad lines or runs past the bound comes with
// a warning for the non-blocking device message (a limits file never stops
// monitoring) and gives the limits that could be read (none, for an
// unreadable file).
LoadedAlarmLimits LoadAlarmLimits(const PathBytes& folder);
