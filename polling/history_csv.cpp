/*
 * Turns a device's reading history into one CSV text. HistoryCsv takes the device's series, writes
 * a header from their labels, gathers the points of all series into rows keyed by time and prints
 * them in that order. Numbers don't pass through CsvField, which would put an apostrophe before a
 * negative value.
 */
#include "polling/history_csv.h"

#include "core/text_encoding.h"

#include <QDateTime>

#include <cmath>
#include <map>
#include <optional>
#include <vector>

QString SeriesLabel(const ReadingHistory& history, const SeriesKey& key)
{
    QString label = DisplayText(history.sensorName(key));
    if (key.kind == SensorKind::Humidity)
        label += QStringLiteral(" (%)");
    return label;
}

QString CsvField(const QString& text, QChar separator)
{
    QString field = text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // Done before the check for quoting, so the apostrophe ends up inside the quotes: =1,5 becomes
    // "'=1,5".
    if (!field.isEmpty() && formulaStarts.contains(field.front()))
        field.prepend(QLatin1Char('\''));
    const bool quote = field.contains(separator) || field.contains(QLatin1Char('"'))
                       || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
    if (!quote)
        return field;
    field.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

QByteArray HistoryCsv(const ReadingHistory& history, int device)
{
    const std::vector<SeriesKey> keys = history.seriesOf(device);
    QString text = QStringLiteral("\uFEFFIdő");
    for (const SeriesKey& key : keys)
        text += QLatin1Char(',') + CsvField(SeriesLabel(history, key));
    text += QLatin1String("\r\n");

    // Every time any line has a point at; a gap leaves its cell empty.
    std::map<qint64, std::vector<std::optional<double>>> rows;
    for (std::size_t column = 0; column < keys.size(); ++column) {
        for (const HistoryPoint& point : history.points(keys[column])) {
            // Points of the same millisecond share a row, and the map keeps the rows sorted by
            // time. A gap creates its row too, sized to the full column count, so each printed row
            // has as many commas as the header.
            auto& row = rows[point.msecs];
            row.resize(keys.size());
            if (!std::isnan(point.value))
                row[column] = point.value;
        }
    }
    for (const auto& [msecs, values] : rows) {
        text += QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        for (const std::optional<double>& value : values) {
            text += QLatin1Char(',');
            // Values are kept in single precision; seven digits give back
            // what the device sent.
            if (value)
                text += QString::number(*value, 'g', 7);
        }
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}
