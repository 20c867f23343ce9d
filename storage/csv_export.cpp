/*
 * Turns stored readings into one CSV text, and supplies the time and file name forms that go with
 * it. ExportCsv gathers the query's rows in a map by time and, within that, by CsvColumn, while a
 * second map notes which columns turned up. Only then does it write the header and the rows, since
 * a column may first appear at the last time read. Both maps keep their keys sorted, so the layout
 * does not rest on the order of the query's rows. The reader has to be open before the call.
 */
#include "storage/csv_export.h"

#include "polling/history_csv.h"
#include "storage/compact_schema.h"

#include <QDateTime>

#include <limits>
#include <map>
#include <utility>

namespace {

// The order of the members is the order of the columns: the defaulted comparison goes by device,
// then sensor number, then humidity last. Reordering them would move columns in the file.
struct CsvColumn {
    qint64 device;
    int sensor;
    bool humidity;
    auto operator<=>(const CsvColumn&) const = default;
};

// Raw readings (a device's turns are a range of keys, packed as
// compact_schema.h says), and interval means
// before the oldest raw reading of each device. All devices: a row per
// poll; one device: a row per turn.
constexpr const char* Readings = R"sql(
SELECT CASE WHEN ?4 THEN p.at ELSE p.at - x.lag END, x.id >> 36, s.number, s.unit = '%', r.value
FROM sample x
JOIN poll p ON p.id = (x.id >> 4) & 4294967295
JOIN reading r ON r.turn_id = x.id
JOIN sensor s ON s.id = r.sensor_id
WHERE x.id >= ?5 AND x.id <= ?6 AND p.at - x.lag >= ?2 AND p.at - x.lag < ?3
UNION ALL
SELECT a.start, s.device_id, s.number, s.unit = '%', a.total / a.count
FROM aggregate a
JOIN sensor s ON s.id = a.sensor_id
WHERE (?4 OR s.device_id = ?1) AND a.start >= ?2 AND a.start < ?3
  AND a.start + a.seconds <= coalesce(
    (SELECT o.at - x.lag FROM sample x JOIN poll o ON o.id = (x.id >> 4) & 4294967295
     WHERE x.id >= s.device_id << 36 AND x.id < (s.device_id + 1) << 36 ORDER BY x.id LIMIT 1), ?3)
)sql";

QString Number(double value, QChar decimal)
{
    // QString::number writes a dot whatever the locale, so 21.5 becomes "21,5" only through the
    // replacement below. Ten significant digits hide binary rounding: 0.1 + 0.2 comes out as 0.3.
    QString text = QString::number(value, 'g', 10);
    if (decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimal);
    return text;
}

} // namespace

CsvConventions CsvConventionsFor(const QLocale& locale)
{
    const QString decimal = locale.decimalPoint();
    // Any decimal point other than a comma gets the second pair. The two characters of a pair
    // differ, so a number's decimal mark cannot split its cell.
    if (decimal == QLatin1String(","))
        return {QLatin1Char(';'), QLatin1Char(',')};
    return {QLatin1Char(','), QLatin1Char('.')};
}

QString IsoTimeWithOffset(qint64 secondsSinceEpoch, const QTimeZone& zone)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, zone);
    const int offset = local.offsetFromUtc();
    // The sign is added separately because whole hours lose it: -1800 s gives 30 minutes and
    // "-00:30", while 19800 s gives "+05:30".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString LocalDateTime(qint64 secondsSinceEpoch, const QTimeZone& zone)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ExportFileName(const QString& device, qint64 from, qint64 to)
{
    QString name = device.isEmpty() ? QStringLiteral("osszes") : device;
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() || c == u'-' || c == u'.'))
            c = u'_';
    // Days are taken in the system's time zone.
    const auto day = [](qint64 at) {
        return QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd"));
    };
    return QStringLiteral("%1_%2_%3.csv").arg(name, day(from), day(to));
}

QByteArray ExportCsv(MeasurementReader& reader, std::optional<qint64> device, qint64 from, qint64 to,
                     const QLocale& locale, const QTimeZone& zone)
{
    const CsvConventions csv = CsvConventionsFor(locale);
    // The columns' names: the sensors' latest names, numbered as everywhere.
    std::map<qint64, QString> deviceNames;
    for (const StoredDevice& stored : reader.devices())
        deviceNames[stored.id] = stored.name.isEmpty() ? stored.host : stored.name;
    std::map<CsvColumn, QString> names;
    {
        // Rows come in id order and a later one overwrites an earlier one with the same key, which
        // is how the latest name wins. Parameter 2 set to 1 lifts the device filter, so the 0
        // bound for the device is then ignored.
        SqliteStatement sensors(reader.connection(), "SELECT device_id, number, unit = '%', name FROM sensor "
                                                     "WHERE (?2 OR device_id = ?1) ORDER BY id");
        sensors.bind(1, device.value_or(0)).bind(2, qint64(device ? 0 : 1));
        while (sensors.step())
            names[{sensors.integer(0), int(sensors.integer(1)), sensors.integer(2) != 0}] = sensors.string(3);
    }

    // For one device the key is the poll's time less the turn's lag; for all devices it is the
    // poll's time itself, so turns of one poll share a row. With a poll at 1000 and a lag of 2,
    // that is 998 or 1000.
    std::map<qint64, std::map<CsvColumn, double>> rows;
    std::map<CsvColumn, bool> used;
    SqliteStatement query(reader.connection(), Readings);
    query.bind(1, device.value_or(0)).bind(2, from).bind(3, to).bind(4, qint64(device ? 0 : 1));
    // The raw half selects by key range, the interval half by parameter 1. Device 3 covers 3 << 36
    // up to (4 << 36) - 1.
    query.bind(5, device ? SampleDeviceFirst(*device) : 0)
        .bind(6, device ? SampleDeviceLast(*device) : std::numeric_limits<qint64>::max());
    while (query.step()) {
        const CsvColumn column{query.integer(1), int(query.integer(2)), query.integer(3) != 0};
        // Column and row are noted before the null check, so a sensor or a time with nothing but
        // missing values still appears, with empty cells.
        used[column] = true;
        std::map<CsvColumn, double>& row = rows[query.integer(0)];
        if (!query.isNull(4))
            row[column] = query.real(4);
    }

    std::vector<CsvColumn> columns;
    QString text = QStringLiteral("\uFEFFIdő");
    for (const auto& [column, _] : used) {
        columns.push_back(column);
        // The name goes in last, so a "%1" inside it is not taken for a placeholder.
        QString label = QStringLiteral("%1 %2").arg(column.sensor).arg(names[column]);
        if (column.humidity)
            label += QStringLiteral(" (%)");
        if (!device)
            label = deviceNames[column.device] + QStringLiteral(": ") + label;
        text += csv.separator + CsvField(label, csv.separator);
    }
    // Last, so every column a script already reads by its place keeps it.
    text += csv.separator + QStringLiteral("Helyi idő");
    text += QLatin1String("\r\n");
    for (const auto& [at, values] : rows) {
        text += IsoTimeWithOffset(at, zone);
        for (const CsvColumn& column : columns) {
            text += csv.separator;
            // Every row walks the same column list as the header; a missing value leaves just its
            // separator, which keeps later cells in place.
            if (const auto found = values.find(column); found != values.end())
                text += Number(found->second, csv.decimal);
        }
        text += csv.separator + LocalDateTime(at, zone);
        text += QLatin1String("\r\n");
    }
    return text.toUtf8();
}
