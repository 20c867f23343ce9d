#pragma once

#include "core/text.h"
#include "core/path_bytes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The name of the limits file in the working folder.
inline const QString AlarmLimitsFileName = QStringLiteral("riasztas.ini");

// A stretch counted in polls or in seconds: how long a value must stay
// outside (or inside) before its alarm rises (or clears), how often a lasting
// alarm is told again.
struct AlarmSpan {
    enum class Unit { Polls, Seconds };
    Unit unit = Unit::Polls;
    int count = 0;

    bool operator==(const AlarmSpan&) const = default;
    bool isNone() const { return count <= 0; }
};

// The span as the file writes it: "3" polls, "90s", "10m", "2h".
QString SpanText(const AlarmSpan& span);
// A span as the file and the dialog take it; nothing when it is not one.
std::optional<AlarmSpan> ParseSpan(const QByteArray& text);

// The sensor number that stands for the device's own answers: a limit on it
// is the alarm of a device that does not answer.
inline constexpr int DeviceAnswerSensor = 0;

// One line of "riasztas.ini": the bounds of one value of one device.
// "low" and "high" are the critical range (the one range a file of the old
// four fields gives); the warning range, when there is one, lies inside it.
struct AlarmLimit {
    int device = 0;     // the device's place in "ip.ini": its first device is 0
    int sensor = 0;     // the value's place in the row, 1 to 6, the humidity counted as one; 0: the device
    std::optional<double> low;    // nothing: no lower bound
    std::optional<double> high;   // nothing: no upper bound
    std::optional<double> warningLow;
    std::optional<double> warningHigh;
    std::optional<AlarmSpan> delay;      // nothing: the file's default
    std::optional<AlarmSpan> reminder;   // nothing: the file's default
    int line = 0;       // the file's line it came from, for the messages; not part of the rule

    bool operator==(const AlarmLimit& other) const
    {
        return device == other.device && sensor == other.sensor && low == other.low && high == other.high &&
               warningLow == other.warningLow && warningHigh == other.warningHigh && delay == other.delay &&
               reminder == other.reminder;
    }
    bool hasCritical() const { return low || high; }
    bool hasWarning() const { return warningLow || warningHigh; }
};

// The file's settings for every limit that does not say otherwise
// ("name=value" lines): the delay, the reminder interval and the delay of a
// device's silence.
struct AlarmDefaults {
    AlarmSpan delay{AlarmSpan::Unit::Polls, 1};
    AlarmSpan reminder{AlarmSpan::Unit::Polls, 0};
    std::optional<AlarmSpan> silence;   // nothing: the delay

    bool operator==(const AlarmDefaults&) const = default;
};

// What the alarms watch: the limits and the defaults.
struct AlarmRules {
    std::vector<AlarmLimit> limits;
    AlarmDefaults defaults;

    bool operator==(const AlarmRules&) const = default;
};

// One line that could not be read, with the reason in words.
struct AlarmLineProblem {
    int line = 0;
    QString reason;
};

// What a limits file held: the rules of its good lines, and the numbers
// (from 1) of the lines that could not be read, with their reasons.
struct AlarmLimits {
    std::vector<AlarmLimit> limits;
    AlarmDefaults defaults;
    QList<int> badLines;
    QList<AlarmLineProblem> problems;

    AlarmRules rules() const { return {limits, defaults}; }
};

// Reads the lines of a limits file. A limit is
// "device line;sensor;lowest;highest" with four optional fields more:
// ";warning lowest;warning highest;delay;reminder". Blanks around a field are
// dropped, a bound may be empty and takes a decimal comma or point; an empty
// line is skipped. Sensor 0 is the device's answers: its delay is how many
// polls (or how long) it may stay silent, and it has no bounds. A setting is
// "késleltetés=3" (or "kesleltetes"), "emlékeztető=30m" ("emlekezteto") or
// "csend=2". A line with another number of fields, a device outside 1 to
// 20, a sensor outside 0 to 6, a bound that is not a number, a lowest above
// the highest, a warning bound outside the critical range, a span that is
// not one, or a value already limited by an earlier line is bad: it is listed
// with its reason and left out, the other lines still count.
AlarmLimits ParseAlarmLimits(const QList<Text>& lines);

// The file's text for the given rules, settings first, then one line per
// limit, CR LF ended, bounds with a decimal point: what ParseAlarmLimits
// reads back as the same rules. A limit of the old four fields is written
// with four.
QByteArray FormatAlarmLimits(const std::vector<AlarmLimit>& limits, const AlarmDefaults& defaults = {});

// A bound as the file and the environment of the alarm program write it: a
// decimal point, no trailing zeros.
QString BoundText(double bound);

// The most lines of "riasztas.ini" that are read. The file holds at most 140
// limits (20 devices, 6 values and the answers each); 4096 lines leave room
// for every limit with blank lines and a few stray ones between them, while a
// runaway file (a log written to the wrong name, say) costs a few hundred
// kilobytes and milliseconds instead of its whole size before the first poll.
inline constexpr int MaxLimitLines = 4096;

// The message for what of the file is not watched (one message for all of
// it): the bad lines, the first ten of them named and the rest counted, and,
// when the file ran past MaxLimitLines, that what follows was not read.
QString BadLimitLinesMessage(const QList<int>& badLines, bool cutShort = false);
// The message for a limits file that is there but cannot be read.
QString UnreadableLimitsMessage();
// The message for a limit on a value the device's model does not have,
// told once the model is known.
QString MissingSensorMessage(int line, int device, const Text& model, int sensor);

// What LoadAlarmLimits found: the rules (nothing when there is no file: the
// monitor then has no alarms at all), and the warning to show, if any.
struct LoadedAlarmLimits {
    std::optional<AlarmRules> rules;
    std::optional<QString> warning;
};

// Reads "riasztas.ini" from folder, its first MaxLimitLines lines at most. A
// file that cannot be read, has bad lines or runs past the bound comes with
// a warning for the non-blocking device message (a limits file never stops
// monitoring) and gives the limits that could be read (none, for an
// unreadable file).
LoadedAlarmLimits LoadAlarmLimits(const PathBytes& folder);
