/*
 * Turns the text of the limits file into alarm rules, writes rules back as that text, and words
 * the messages about lines that were not used. LoadAlarmLimits reads a bounded number of lines for
 * ParseAlarmLimits, which passes each non-blank one to ParseLine and gets a limit, a setting or
 * the reason it is bad; a bad line does not stop the rest. SpanText and ParseSpan are opposites,
 * as are BoundText and ParseBound, and FormatAlarmLimits depends on that. Devices count from 0 in
 * memory and from 1 in the file.
 */
#include "alarm/alarm_limits.h"

#include "config/line_file.h"
#include "config/split_fields.h"

#include <QLocale>

#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <utility>
#include <variant>

namespace {

// The longest span taken: a delay or reminder of more than a week, or of
// more polls than a year of one-minute polls, is a typing mistake.
constexpr int MaxSpanPolls = 600000;
constexpr int MaxSpanSeconds = 7 * 24 * 3600;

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

// Takes plain digits only, so a sign or an inner blank gives nothing, and both ends of the range
// are allowed. Leading zeros are accepted: "007" is 7.
std::optional<int> ParseNumber(const QByteArray& field, int lowest, int highest)
{
    const QByteArray text = field.trimmed();
    // Nine digits at most make 999999999, which still fits an int, so the conversion below cannot
    // overflow.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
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

enum class Setting { Delay, Reminder, Silence };

std::optional<Setting> SettingNamed(const QByteArray& name)
{
    // The accented spellings are given as UTF-8 bytes and compared byte by byte, each beside its
    // unaccented twin.
    static const std::pair<const char*, Setting> names[] = {
        {"kesleltetes", Setting::Delay},        {"k\xC3\xA9sleltet\xC3\xA9s", Setting::Delay},
        {"emlekezteto", Setting::Reminder},     {"eml\xC3\xA9keztet\xC5\x91", Setting::Reminder},
        {"csend", Setting::Silence},
    };
    const QByteArray wanted = name.trimmed().toLower();
    for (const auto& [text, setting] : names) {
        if (wanted == text)
            return setting;
    }
    return std::nullopt;
}

struct SettingLine {
    Setting setting;
    AlarmSpan span;
};

// A line's limit or setting, or why it is bad.
using ParsedLine = std::variant<AlarmLimit, SettingLine, QString>;

// The caller has already found an equals sign, so "equals" is a valid position. Everything after
// the first one is the value: "csend=2=3" is refused, because "2=3" is not a span.
ParsedLine ParseSetting(const Text& line)
{
    const qsizetype equals = line.indexOf('=');
    const std::optional<Setting> setting = SettingNamed(line.left(equals));
    if (!setting)
        return QStringLiteral("ismeretlen beállítás (késleltetés=, emlékeztető= vagy csend= lehet)");
    const std::optional<AlarmSpan> span = ParseSpan(line.mid(equals + 1));
    if (!span)
        return QStringLiteral("a beállítás értéke nem szám (lekérdezések) vagy s, m, h végű idő");
    return SettingLine{*setting, *span};
}

// Checks run from the line's shape to its fields and then to how the bounds relate, and the first
// failure is returned, so a line has one reason even when several things are wrong with it.
ParsedLine ParseLine(const Text& line, int number)
{
    // A line holding both signs is treated as a limit, so its error speaks of fields and not of an
    // unknown setting.
    if (line.contains('=') && !line.contains(';'))
        return ParseSetting(line);
    QList<Text> fields;
    SplitFields(fields, line, ';');
    if (fields.size() < 4 || fields.size() > 8)
        return QStringLiteral("a sorban 4–8, pontosvesszővel elválasztott mezőnek kell lennie, nem %1")
            .arg(fields.size());
    const std::optional<int> device = ParseNumber(fields[0], 1, MaxDevices);
    if (!device)
        return QStringLiteral("az eszköz nem 1 és %1 közötti szám").arg(MaxDevices);
    const std::optional<int> sensor = ParseNumber(fields[1], DeviceAnswerSensor, 6);
    if (!sensor)
        return QStringLiteral("a szenzor nem 0 és 6 közötti szám");
    AlarmLimit limit;
    // The file's first device is 1, the table's is 0. The sensor number is kept as written, since
    // 0 already means the device's own answers.
    limit.device = *device - 1;
    limit.sensor = *sensor;
    limit.line = number;
    // Pairs a field's position with the member it fills. boundNames follows the same order and is
    // read with the same index, so a change to one must be made in the other, or a message names
    // the wrong bound.
    const std::pair<int, std::optional<double>*> bounds[] = {
        {2, &limit.low}, {3, &limit.high}, {4, &limit.warningLow}, {5, &limit.warningHigh}};
    const QString boundNames[] = {QStringLiteral("az alsó határ"), QStringLiteral("a felső határ"),
                                  QStringLiteral("a figyelmeztetés alsó határa"),
                                  QStringLiteral("a figyelmeztetés felső határa")};
    for (int i = 0; i < 4; ++i) {
        const auto [field, bound] = bounds[i];
        // A field left out and a field left blank mean the same: the bound stays unset. This test
        // must come before the parse, because ParseBound gives nothing for an empty text and that
        // would count as an error.
        if (field >= fields.size() || fields[field].trimmed().isEmpty())
            continue;
        *bound = ParseBound(fields[field]);
        if (!*bound)
            return QStringLiteral("%1 nem szám").arg(boundNames[i]);
    }
    // Unset spans stay empty here and are not filled from the defaults, because a setting line may
    // still follow further down the file.
    const std::pair<int, std::optional<AlarmSpan>*> spans[] = {{6, &limit.delay}, {7, &limit.reminder}};
    for (const auto& [field, span] : spans) {
        if (field >= fields.size() || fields[field].trimmed().isEmpty())
            continue;
        *span = ParseSpan(fields[field]);
        if (!*span)
            return field == 6 ? QStringLiteral("a késleltetés nem szám (lekérdezések) vagy s, m, h végű idő")
                              : QStringLiteral("az emlékeztető nem szám (lekérdezések) vagy s, m, h végű idő");
    }
    if (limit.sensor == DeviceAnswerSensor && (limit.hasCritical() || limit.hasWarning()))
        return QStringLiteral("az eszköz válaszának (0. szenzor) nincs határa, csak késleltetése és emlékeztetője");
    // Equal bounds are allowed; only a crossed pair is refused. A missing side skips the
    // comparison.
    if (limit.low && limit.high && *limit.low > *limit.high)
        return QStringLiteral("az alsó határ nagyobb a felsőnél");
    if (limit.warningLow && limit.warningHigh && *limit.warningLow > *limit.warningHigh)
        return QStringLiteral("a figyelmeztetés alsó határa nagyobb a felsőnél");
    // Each warning bound is held against both critical bounds, not just the one on its own side.
    // With a critical range of 10 to 30, a lower warning bound of 35 is refused even when no upper
    // one is given. A warning bound equal to a critical one passes.
    for (const std::optional<double>* warning : {&limit.warningLow, &limit.warningHigh}) {
        if (!*warning)
            continue;
        if ((limit.low && **warning < *limit.low) || (limit.high && **warning > *limit.high))
            return QStringLiteral("a figyelmeztetés határa a riasztás határain kívül esik");
    }
    return limit;
}

} // namespace

// Picks the largest unit that divides the seconds evenly: 7200 gives "2h", 5400 gives "90m" and 90
// gives "90s". Zero divides by everything, so the tests for a positive count make it "0s" and not
// "0h".
QString SpanText(const AlarmSpan& span)
{
    if (span.unit == AlarmSpan::Unit::Polls)
        return QString::number(span.count);
    if (span.count > 0 && span.count % 3600 == 0)
        return QString::number(span.count / 3600) + QLatin1Char('h');
    if (span.count > 0 && span.count % 60 == 0)
        return QString::number(span.count / 60) + QLatin1Char('m');
    return QString::number(span.count) + QLatin1Char('s');
}

// The last letter chooses the unit, and no letter means polls. "10m" becomes 600 seconds and "3"
// becomes three polls. A lone "m" leaves no digits and gives nothing, while zero is a valid span.
std::optional<AlarmSpan> ParseSpan(const QByteArray& text)
{
    QByteArray digits = text.trimmed().toLower();
    int factor = 0;
    if (digits.endsWith('s'))
        factor = 1;
    else if (digits.endsWith('m'))
        factor = 60;
    else if (digits.endsWith('h'))
        factor = 3600;
    if (factor != 0)
        digits.chop(1);
    // The limit is divided by the factor before the number is read, so hours stop at 168 and
    // minutes at 10080. The multiplication below therefore stays within MaxSpanSeconds and cannot
    // overflow.
    const std::optional<int> count = ParseNumber(digits, 0, factor == 0 ? MaxSpanPolls : MaxSpanSeconds / factor);
    if (!count)
        return std::nullopt;
    if (factor == 0)
        return AlarmSpan{AlarmSpan::Unit::Polls, *count};
    return AlarmSpan{AlarmSpan::Unit::Seconds, *count * factor};
}

// The first good line for a value or a setting wins, and later ones are reported with that line's
// number. A line that fails to parse claims nothing, so a correct line after it still counts.
AlarmLimits ParseAlarmLimits(const QList<Text>& lines)
{
    AlarmLimits result;
    std::map<std::pair<int, int>, int> limited;   // the line of each value's limit
    std::map<Setting, int> set;                   // the line of each setting
    // Fills both lists together, so they hold the same lines in the same rising order.
    const auto bad = [&](int line, const QString& reason) {
        result.badLines.append(line);
        result.problems.append({line, reason});
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Blank lines are counted too, so the number matches what an editor shows.
        const int number = int(i) + 1;
        if (lines[i].trimmed().isEmpty())
            continue;
        const ParsedLine parsed = ParseLine(lines[i], number);
        if (const QString* reason = std::get_if<QString>(&parsed)) {
            bad(number, *reason);
        } else if (const SettingLine* setting = std::get_if<SettingLine>(&parsed)) {
            // insert leaves an existing entry alone and returns it, so "where" holds the earlier
            // line's number when "fresh" is false.
            const auto [where, fresh] = set.insert({setting->setting, number});
            if (!fresh) {
                bad(number, QStringLiteral("ez a beállítás már szerepel (%1. sor)").arg(where->second));
                continue;
            }
            switch (setting->setting) {
            case Setting::Delay:
                result.defaults.delay = setting->span;
                break;
            case Setting::Reminder:
                result.defaults.reminder = setting->span;
                break;
            case Setting::Silence:
                result.defaults.silence = setting->span;
                break;
            }
        } else {
            const AlarmLimit& limit = std::get<AlarmLimit>(parsed);
            const auto [where, fresh] = limited.insert({{limit.device, limit.sensor}, number});
            if (!fresh) {
                bad(number, QStringLiteral("ennek az értéknek már van határa (%1. sor)").arg(where->second));
                continue;
            }
            result.limits.push_back(limit);
        }
    }
    return result;
}

// Gives the fewest digits that read back as the same number, and no exponent, which ParseBound
// would refuse: 25.0 is "25" and 22.5 is "22.5".
QString BoundText(double bound)
{
    return QString::number(bound, 'f', QLocale::FloatingPointShortest);
}

QByteArray FormatAlarmLimits(const std::vector<AlarmLimit>& limits, const AlarmDefaults& defaults)
{
    QByteArray text;
    // Settings equal to the built-in defaults are not written. The unit is part of the comparison,
    // so a delay of one second is written although one poll is the default.
    const AlarmDefaults standard;
    if (defaults.delay != standard.delay)
        text += "kesleltetes=" + SpanText(defaults.delay).toLatin1() + "\r\n";
    if (defaults.reminder != standard.reminder)
        text += "emlekezteto=" + SpanText(defaults.reminder).toLatin1() + "\r\n";
    // Written whenever it is set, even if it equals the delay: an unset silence follows the delay,
    // so leaving it out would tie the two together.
    if (defaults.silence)
        text += "csend=" + SpanText(*defaults.silence).toLatin1() + "\r\n";
    const auto bound = [](const std::optional<double>& value) {
        return value ? BoundText(*value).toLatin1() : QByteArray();
    };
    for (const AlarmLimit& limit : limits) {
        QList<QByteArray> fields{QByteArray::number(limit.device + 1), QByteArray::number(limit.sensor),
                                 bound(limit.low), bound(limit.high)};
        // Device index 0, sensor 1, bounds 10 and 30 and a delay of three polls give
        // "1;1;10;30;;;3". The empty warning fields stay because they hold the delay in its place;
        // only the empty reminder at the end goes.
        if (limit.hasWarning() || limit.delay || limit.reminder) {
            fields << bound(limit.warningLow) << bound(limit.warningHigh)
                   << (limit.delay ? SpanText(*limit.delay).toLatin1() : QByteArray())
                   << (limit.reminder ? SpanText(*limit.reminder).toLatin1() : QByteArray());
            // Empty fields at the end are left out, but never below four.
            while (fields.size() > 4 && fields.last().isEmpty())
                fields.removeLast();
        }
        text += fields.join(';') + "\r\n";
    }
    return text;
}

QString BadLimitLinesMessage(const QList<int>& badLines, bool cutShort)
{
    // A file of nothing but bad lines would otherwise give a message as long
    // as the file: ten numbers say where to look, the count says how bad.
    constexpr qsizetype NamedLines = 10;
    const QString cutClause = QStringLiteral("a %1. sora után pedig nem olvas tovább").arg(MaxLimitLines);
    // No bad lines is taken to mean that the file was cut short, so this is to be called only when
    // at least one of the two holds.
    if (badLines.isEmpty())
        return QStringLiteral("A riasztas.ini fájlt a program csak a %1. soráig olvassa be!").arg(MaxLimitLines);

    QStringList numbers;
    // first() needs a count no larger than the list, hence the smaller of the two. Thirteen bad
    // lines give ten numbers and "és még 3".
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

// "line" already counts from 1 while "device" is an index, so only the device is raised by one.
QString MissingSensorMessage(int line, int device, const Text& model, int sensor)
{
    return QStringLiteral("A riasztas.ini fájl %1. sora hibás: a %2 típusú %3. eszköznek nincs %4. szenzora, ezt a "
                          "riasztási határt a program nem figyeli!")
        .arg(line)
        .arg(QString::fromLatin1(model))
        .arg(device + 1)
        .arg(sensor);
}

QString UnreadableLimitsMessage()
{
    return QStringLiteral("A riasztas.ini fájl nem tölthető be, a program riasztási határok nélkül figyel!");
}

LoadedAlarmLimits LoadAlarmLimits(const PathBytes& folder)
{
    const PathBytes path = folder.joinText(AlarmLimitsFileName);
    // A dangling link or a folder of that name is a file that is there but
    // cannot be read, not a missing one.
    struct stat info {};
    // lstat looks at the link itself and not at its target. Only ENOENT counts as no file; after
    // any other failure the read is still tried.
    if (::lstat(path.cStr(), &info) != 0 && errno == ENOENT)
        return {};
    // One line past the bound tells a file of just the bound from a longer
    // one; that line itself is not used.
    std::optional<QList<Text>> lines = ReadLines(path, MaxLimitLines + 1);
    // The rules are present but empty here, which lets the caller tell an unreadable file from a
    // missing one, where they are absent.
    if (!lines)
        return {AlarmRules{}, UnreadableLimitsMessage()};
    const bool cutShort = lines->size() > MaxLimitLines;
    // Cut before parsing, so the extra line adds neither a rule nor a bad line number.
    if (cutShort)
        lines->resize(MaxLimitLines);
    AlarmLimits limits = ParseAlarmLimits(*lines);
    LoadedAlarmLimits loaded{limits.rules(), std::nullopt};
    if (!limits.badLines.isEmpty() || cutShort)
        loaded.warning = BadLimitLinesMessage(limits.badLines, cutShort);
    return loaded;
}
