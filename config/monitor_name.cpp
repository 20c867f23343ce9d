/*
 * Settles the monitor's name from the settings file. ReadMonitorName fetches the lines,
 * ParseMonitorName walks them while remembering whether it is inside the wanted section, and
 * MonitorNameProblem judges each name found. A name that cannot be taken becomes a warning in the
 * reading, and the walk goes on.
 */
#include "config/monitor_name.h"

#include "config/ini_line.h"
#include "config/line_file.h"
#include "core/text_encoding.h"

std::optional<QString> MonitorNameProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("a név üres");
    if (name.size() > MaxMonitorNameLength)
        return QStringLiteral("a név hosszabb %1 karakternél").arg(MaxMonitorNameLength);
    if (name.trimmed() != name)
        return QStringLiteral("a név szóközzel kezdődik vagy végződik");
    for (const QChar c : name) {
        // Line and paragraph separators have categories of their own, so they are named beside the
        // control ones. The loop sees UTF-16 units, so a character stored as a surrogate pair,
        // such as an emoji, is refused.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c.isSurrogate())
            return QStringLiteral("a név vezérlőkaraktert tartalmaz");
    }
    return std::nullopt;
}

MonitorNameReading ParseMonitorName(const QList<QByteArray>& lines)
{
    MonitorNameReading reading;
    bool inSection = false;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const std::optional<QString> meaningful = IniLine(lines[index], index == 0);
        if (!meaningful)
            continue;
        const QString& line = *meaningful;
        if (line.startsWith(u'[')) {
            const QString section = line.toLower();
            inSection = section == QStringLiteral("[figyelo]") || section == QStringLiteral("[figyelő]");
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inSection || equals < 0 || line.left(equals).trimmed().toLower() != QLatin1String("nev"))
            continue;
        // The first "=" alone separates, so "nev=A=B" gives "A=B".
        const QString name = line.mid(equals + 1).trimmed();
        if (const std::optional<QString> problem = MonitorNameProblem(name)) {
            // The last "nev" line decides: a bad one also discards a good name found earlier, and
            // a later good one clears the warning again.
            reading.name.clear();
            reading.warning = QStringLiteral("A beallitasok.ini %1. sorában a figyelő neve nem használható (%2); "
                                             "a figyelő név nélkül fut.")
                                  .arg(index + 1)
                                  .arg(*problem);
            continue;
        }
        reading.name = name;
        reading.warning.reset();
    }
    return reading;
}

MonitorNameReading ReadMonitorName(const PathBytes& folder)
{
    // A settings file is a few lines; a runaway one is not read past them.
    const std::optional<QList<Text>> lines = ReadLines(folder.join(MonitorSettingsFile), 1000);
    if (!lines)
        return {};
    return ParseMonitorName(*lines);
}
