#include "alarm/alarm_limits.h"

#include "config/line_file.h"
#include "config/split_fields.h"

#include <QLocale>

#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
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

QString BadLimitLinesMessage(const QList<int>& badLines, bool cutShort)
{
    // A file of nothing but bad lines would otherwise give a message as long
    // as the file: ten numbers say where to look, the count says how bad.
    constexpr qsizetype NamedLines = 10;
    const QString cutClause = QStringLiteral("a %1. sora után pedig nem olvas tovább").arg(MaxLimitLines);
    if (badLines.isEmpty())
        return QStringLiteral("A riasztas.ini fájlt a program csak a %1. soráig olvassa be!").arg(MaxLimitLines);

    QStringList numbers;
    for (const int line : badLines.first(std::min(badLines.size(), NamedLines)))
        numbers << QString::number(line) + QLatin1Char('.');
    QString lines = numbers.join(QStringLiteral(", "));
    if (badLines.size() > NamedLines)
        lines += QStringLiteral(" és még %1").arg(badLines.size() - NamedLines);
    const QString what = badLines.size() == 1 ? QStringLiteral("ezt a riasztási határt")
                                              : QStringLiteral("ezeket a riasztási határokat");
    const QString tail = cutShort ? QStringLiteral(", ") + cutClause : QString();
    return QStringLiteral("A riasztas.ini fájl %1 sora hibás, %2 a program nem figyeli%3!").arg(lines, what, tail);
}

QString UnreadableLimitsMessage()
{
    return QStringLiteral("A riasztas.ini fájl nem tölthető be, a program riasztási határok nélkül figyel!");
}

LoadedAlarmLimits LoadAlarmLimits(const PathBytes& folder)
{
    const PathBytes path = folder.JoinText(AlarmLimitsFileName);
    // A dangling link or a folder of that name is a file that is there but
    // cannot be read, not a missing one.
    struct stat info {};
    if (::lstat(path.CStr(), &info) != 0 && errno == ENOENT)
        return {};
    // One line past the bound tells a file of just the bound from a longer
    // one; that line itself is not used.
    std::optional<QList<Text>> lines = ReadLines(path, MaxLimitLines + 1);
    if (!lines)
        return {std::vector<AlarmLimit>{}, UnreadableLimitsMessage()};
    const bool cutShort = lines->size() > MaxLimitLines;
    if (cutShort)
        lines->resize(MaxLimitLines);
    AlarmLimits limits = ParseAlarmLimits(*lines);
    LoadedAlarmLimits loaded{std::move(limits.limits), std::nullopt};
    if (!limits.badLines.isEmpty() || cutShort)
        loaded.warning = BadLimitLinesMessage(limits.badLines, cutShort);
    return loaded;
}
