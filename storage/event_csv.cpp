/*
 * Turns stored events into one CSV text. EventsCsv takes the separator and decimal sign from the
 * locale, writes a header and then one row per event through the same row lambda, in the order the
 * events are given: nothing is sorted here. EventKindText supplies the wording of the kind column,
 * and Number the two numeric ones.
 */
#include "storage/event_csv.h"

#include "polling/history_csv.h"

namespace {

// Ten significant digits at most: 21.5 gives "21.5", or "21,5" where the decimal sign is a comma.
// A missing value gives an empty field, not a zero.
QString Number(std::optional<double> value, QChar decimal)
{
    if (!value)
        return {};
    QString text = QString::number(*value, 'g', 10);
    if (decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimal);
    return text;
}

} // namespace

QString EventKindText(const QString& kind)
{
    static const std::pair<const char*, const char*> names[] = {
        {"alarm_raised", "riasztás"},
        {"alarm_escalated", "súlyosbodott"},
        {"alarm_cleared", "megszűnt"},
        {"alarm_reminded", "emlékeztető"},
        {"acknowledged", "nyugtázva"},
        {"notification_sent", "értesítés kiment"},
        {"notification_failed", "értesítés nem ment ki"},
        {"device_silent", "eszköz néma"},
        {"device_back", "eszköz ismét válaszol"},
        {"config_reloaded", "beállítások újraolvasva"},
        {"silence_started", "némítás"},
        {"silence_ended", "némítás vége"},
    };
    for (const auto& [code, text] : names) {
        if (kind == QLatin1String(code))
            return QString::fromUtf8(text);
    }
    // A kind without an entry in the table is shown by its code, so the row still says what
    // happened.
    return kind;
}

QByteArray EventsCsv(const std::vector<StoredEvent>& events, const QLocale& locale, const QTimeZone& zone)
{
    const CsvConventions csv = CsvConventionsFor(locale);
    QString text;
    // Numbers go as they are (a negative one is no formula); texts, a
    // device's name among them, through CsvField.
    const auto row = [&](const QStringList& fields) {
        QStringList shown;
        // Positions 7 and 8 are "Érték" and "Határ"; a column added before them must move these
        // numbers too.
        for (qsizetype i = 0; i < fields.size(); ++i)
            shown << (i == 7 || i == 8 ? fields[i] : CsvField(fields[i], csv.separator));
        text += shown.join(csv.separator) + QLatin1String("\r\n");
    };
    row({QStringLiteral("Idő"), QStringLiteral("Esemény"), QStringLiteral("Sor"), QStringLiteral("Gép"),
         QStringLiteral("Név"), QStringLiteral("Érzékelő"), QStringLiteral("Szint"), QStringLiteral("Érték"),
         QStringLiteral("Határ"), QStringLiteral("Ki"), QStringLiteral("Szöveg")});
    for (const StoredEvent& event : events) {
        // Lines count from 0 in the event and from 1 in the table: 0 is written as "1", and a
        // negative line, like a sensor of 0, leaves the field empty.
        row({IsoTimeWithOffset(event.at, zone), EventKindText(event.kind),
             event.line >= 0 ? QString::number(event.line + 1) : QString(), event.host, event.name,
             event.sensor > 0 ? QString::number(event.sensor) : QString(), event.level,
             Number(event.value, csv.decimal), Number(event.bound, csv.decimal), event.who, event.text});
    }
    return "\xEF\xBB\xBF" + text.toUtf8();
}
