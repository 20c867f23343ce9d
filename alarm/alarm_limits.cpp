#include "alarm/alarm_limits.h"

#include "config/line_file.h"
#include "config/split_fields.h"

#include <QLocale>

#include <cerrno>
#include <sys/stat.h>

#include <set>
#include <utility>

namespace {

// Digits with an optional sign and at most one decimal comma or point.
std::optional<double> ParseBound(const QByteArray& field)
{
    QByteArray text = field.trimmed();
    text.replace(',', '.');
    int digits = 0;
    int points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else if (!(i == 0 && (c == '-' || c == '+')))
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<int> ParseNumber(const QByteArray& field, int lowest, int highest)
{
    const QByteArray text = field.trimmed();
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

std::optional<AlarmLimit> ParseLine(const Text& line)
{
    QList<Text> fields;
    SplitFields(fields, line, ';');
    if (fields.size() != 4)
        return std::nullopt;
    const std::optional<int> device = ParseNumber(fields[0], 1, MaxDevices);
    const std::optional<int> sensor = ParseNumber(fields[1], 1, 6);
    if (!device || !sensor)
        return std::nullopt;
    AlarmLimit limit;
    limit.device = *device - 1;
    limit.sensor = *sensor;
    for (const auto& [field, bound] : {std::pair{2, &limit.low}, std::pair{3, &limit.high}}) {
        if (fields[field].trimmed().isEmpty())
            continue;
        *bound = ParseBound(fields[field]);
        if (!*bound)
            return std::nullopt;
    }
    if (limit.low && limit.high && *limit.low > *limit.high)
        return std::nullopt;
    return limit;
}

} // namespace

AlarmLimits ParseAlarmLimits(const QList<Text>& lines)
{
    AlarmLimits result;
    std::set<std::pair<int, int>> limited;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        const std::optional<AlarmLimit> limit = ParseLine(lines[i]);
        if (!limit || !limited.insert({limit->device, limit->sensor}).second) {
            result.badLines.append(int(i) + 1);
            continue;
        }
        result.limits.push_back(*limit);
    }
    return result;
}

QString BoundText(double bound)
{
    return QString::number(bound, 'f', QLocale::FloatingPointShortest);
}

QByteArray FormatAlarmLimits(const std::vector<AlarmLimit>& limits)
{
    QByteArray text;
    for (const AlarmLimit& limit : limits) {
        text += QByteArray::number(limit.device + 1) + ';' + QByteArray::number(limit.sensor) + ';';
        if (limit.low)
            text += BoundText(*limit.low).toLatin1();
        text += ';';
        if (limit.high)
            text += BoundText(*limit.high).toLatin1();
        text += "\r\n";
    }
    return text;
}

QString BadLimitLinesMessage(const QList<int>& badLines)
{
    QStringList numbers;
    for (const int line : badLines)
        numbers << QString::number(line) + QLatin1Char('.');
    if (badLines.size() == 1)
        return QStringLiteral("A riasztas.ini fájl %1 sora hibás, ezt a riasztási határt a program nem figyeli!")
            .arg(numbers.join(QStringLiteral(", ")));
    return QStringLiteral("A riasztas.ini fájl %1 sora hibás, ezeket a riasztási határokat a program nem figyeli!")
        .arg(numbers.join(QStringLiteral(", ")));
}

QString UnreadableLimitsMessage()
{
    return QStringLiteral("A riasztas.ini fájl nem tölthető be, a program riasztási határok nélkül figyel!");
}

LoadedAlarmLimits LoadAlarmLimits(const PathBytes& folder)
{
    LoadedAlarmLimits loaded;
    const PathBytes path = folder.JoinText(AlarmLimitsFileName);
    // A dangling link or a folder of that name is a file that is there but
    // cannot be read, not a missing one.
    struct stat info {};
    if (::lstat(path.CStr(), &info) != 0 && errno == ENOENT)
        return loaded;
    const std::optional<QList<Text>> lines = ReadLines(path);
    if (!lines) {
        loaded.limits = std::vector<AlarmLimit>{};
        loaded.warning = UnreadableLimitsMessage();
        return loaded;
    }
    AlarmLimits limits = ParseAlarmLimits(*lines);
    if (!limits.badLines.isEmpty())
        loaded.warning = BadLimitLinesMessage(limits.badLines);
    loaded.limits = std::move(limits.limits);
    return loaded;
}
