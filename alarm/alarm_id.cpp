/*
 * Turns an alarm's device index and sensor number into a short id and back: index 2 with sensor 4
 * gives "3-4", which parses to 2 and 4 again.
 */
#include "alarm/alarm_id.h"

#include "core/text.h"

#include <QRegularExpression>

QString AlarmId(const AlarmChange& change)
{
    return QStringLiteral("%1-%2").arg(change.device + 1).arg(change.sensor);
}

std::optional<AlarmKey> AlarmKeyOf(const QString& id)
{
    static const QRegularExpression form(QStringLiteral("^([1-9][0-9]{0,2})-([0-6])$"));
    const QRegularExpressionMatch match = form.match(id);
    if (!match.hasMatch())
        return std::nullopt;
    const int line = match.captured(1).toInt();
    // The pattern lets "999-1" through; this stops it.
    if (line > MaxDevices)
        return std::nullopt;
    return AlarmKey{line - 1, match.captured(2).toInt()};
}
