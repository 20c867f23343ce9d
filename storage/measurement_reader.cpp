#include "storage/measurement_reader.h"

#include "storage/measurement_db.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

// One slice of one line as the database reduced it.
struct Slice {
    qint64 column = 0;
    std::optional<double> low;
    std::optional<double> high;
    qint64 first = 0;     // the first reading's time (or interval start)
    qint64 last = 0;      // the last reading's time (or interval end)
    qint64 allowed = 0;   // how far apart readings may be without a gap
};

using LineKey = std::pair<int, bool>;   // number, humidity

constexpr const char* RawSlices = R"sql(
SELECT s.number, s.unit = '%', CAST((t.at - ?2) / ?4 AS INTEGER) AS col,
       min(r.value), max(r.value), min(t.at), max(t.at), max(p.period)
FROM turn t
JOIN reading r ON r.turn_id = t.id
JOIN sensor s ON s.id = r.sensor_id
JOIN poll p ON p.id = t.poll_id
WHERE t.device_id = ?1 AND t.at >= ?2 AND t.at < ?3
GROUP BY s.number, s.unit, col
)sql";

constexpr const char* IntervalSlices = R"sql(
SELECT s.number, s.unit = '%', CAST((a.start - ?2) / ?4 AS INTEGER) AS col,
       min(a.minimum), max(a.maximum), min(a.start), max(a.start + a.seconds), max(a.seconds)
FROM sensor s
JOIN aggregate a ON a.sensor_id = s.id
WHERE s.device_id = ?1 AND a.start >= ?2 AND a.start < ?3
GROUP BY s.number, s.unit, col
)sql";

void ReadSlices(SqliteConnection& db, const char* sql, qint64 device, qint64 from, qint64 to, double width,
                bool raw, std::map<LineKey, std::vector<Slice>>& lines)
{
    if (from >= to)
        return;
    SqliteStatement query(db, sql);
    query.Bind(1, device).Bind(2, from).Bind(3, to).Bind(4, width);
    while (query.Step()) {
        Slice slice;
        slice.column = query.Integer(2);
        if (!query.IsNull(3)) {
            slice.low = query.Real(3);
            slice.high = query.Real(4);
        }
        slice.first = query.Integer(5);
        slice.last = query.Integer(6);
        const qint64 step = std::max<qint64>(query.Integer(7), 1);
        // A poll may come a little late; an interval follows the last one.
        slice.allowed = raw ? step * 3 / 2 + 1 : step / 2;
        lines[{int(query.Integer(0)), query.Integer(1) != 0}].push_back(slice);
    }
}

} // namespace

MeasurementReader::MeasurementReader(QByteArray file) : file_(std::move(file)) {}

std::optional<QString> MeasurementReader::Open()
{
    if (auto error = db_.Open(file_, true, 1000))
        return error->message;
    const std::optional<qint64> version = db_.QueryInteger("SELECT max(version) FROM schema_version");
    if (!version)
        return db_.LastError().message;
    // A newer program's database may mean something else by its rows.
    if (*version > CurrentSchemaVersion)
        return QStringLiteral("a program egy újabb változata írta (%1. sémaváltozat), ez a változat nem olvassa")
            .arg(*version);
    return std::nullopt;
}

std::vector<StoredDevice> MeasurementReader::Devices()
{
    std::vector<StoredDevice> devices;
    SqliteStatement query(db_, R"sql(
SELECT d.id, d.host, d.port, d.community_tag, coalesce(
         (SELECT i.name FROM turn n JOIN identity i ON i.id = n.identity_id
          WHERE n.device_id = d.id ORDER BY n.at DESC LIMIT 1), ''),
       t.line, t.at
FROM device d
LEFT JOIN turn t ON t.id = (SELECT id FROM turn WHERE device_id = d.id ORDER BY at DESC LIMIT 1)
ORDER BY coalesce(t.line, 99), d.host, d.port
)sql");
    while (query.Step())
        devices.push_back({query.Integer(0), query.String(1), query.String(2), query.String(3), query.String(4),
                           int(query.Integer(5)), query.Integer(6)});
    return devices;
}

std::vector<RangeLine> MeasurementReader::Lines(qint64 device, qint64 from, qint64 to, int columns)
{
    std::vector<RangeLine> result;
    if (to <= from || columns <= 0)
        return result;
    const double width = std::max(double(to - from) / columns, 1e-3);

    // Raw readings where they are kept and finer than the intervals.
    SqliteStatement oldest(db_, "SELECT min(at) FROM turn WHERE device_id = ?1");
    oldest.Bind(1, device);
    const bool hasRaw = oldest.Step() && !oldest.IsNull(0);
    const qint64 rawFrom = hasRaw ? oldest.Integer(0) : to;
    // The device's intervals, each sensor's newest one found by its key.
    SqliteStatement widest(db_, "SELECT max((SELECT seconds FROM aggregate WHERE sensor_id = s.id "
                                "ORDER BY start DESC LIMIT 1)) FROM sensor s WHERE s.device_id = ?1");
    widest.Bind(1, device);
    const std::optional<qint64> interval =
        widest.Step() && !widest.IsNull(0) ? std::optional(widest.Integer(0)) : std::nullopt;
    const bool coarse = interval && width * 2 >= double(*interval);
    // Intervals before the oldest raw reading's interval, raw readings after.
    qint64 split = to;
    if (!coarse && hasRaw) {
        const qint64 step = std::max<qint64>(interval.value_or(1), 1);
        split = std::clamp(rawFrom - rawFrom % step, from, to);
    }
    std::map<LineKey, std::vector<Slice>> slices;
    ReadSlices(db_, IntervalSlices, device, from, split, width, false, slices);
    ReadSlices(db_, RawSlices, device, split, to, width, true, slices);
    SqliteStatement names(db_, "SELECT number, unit = '%', name FROM sensor WHERE device_id = ?1 ORDER BY id");
    names.Bind(1, device);
    std::map<LineKey, QString> latest;
    while (names.Step())
        latest[{int(names.Integer(0)), names.Integer(1) != 0}] = names.String(2);

    for (auto& [key, line] : slices) {
        RangeLine out;
        out.sensor = key.first;
        out.humidity = key.second;
        out.name = latest[key];
        std::sort(line.begin(), line.end(), [](const Slice& a, const Slice& b) { return a.first < b.first; });
        const Slice* previous = nullptr;
        for (const Slice& slice : line) {
            const qint64 centre = (slice.first + slice.last) * 500;
            if (previous && previous->low && slice.first - previous->last > std::max(previous->allowed, slice.allowed))
                out.points.push_back({(previous->last + slice.first) * 500, Gap});
            if (!slice.low) {
                if (out.points.empty() || !std::isnan(out.points.back().value))
                    out.points.push_back({centre, Gap});
            } else {
                out.points.push_back({centre, *slice.low});
                if (*slice.high != *slice.low)
                    out.points.push_back({centre, *slice.high});
            }
            previous = &slice;
        }
        result.push_back(std::move(out));
    }
    std::sort(result.begin(), result.end(), [](const RangeLine& a, const RangeLine& b) {
        return std::pair(a.sensor, a.humidity) < std::pair(b.sensor, b.humidity);
    });
    return result;
}

std::vector<StoredEvent> MeasurementReader::Events(const EventQuery& query)
{
    std::vector<StoredEvent> events;
    SqliteStatement select(db_, "SELECT at, kind, line, host, name, sensor, level, value, bound, who, text FROM event "
                                "WHERE at >= ?1 AND at < ?2 AND (?3 = '' OR host = ?3) "
                                "ORDER BY at DESC, id DESC LIMIT ?4");
    if (!select.IsValid())
        return events;
    select.Bind(1, query.from).Bind(2, query.to).Bind(3, query.host).Bind(4, qint64(query.limit));
    while (select.Step()) {
        StoredEvent event;
        event.at = select.Integer(0);
        event.kind = select.String(1);
        event.line = select.IsNull(2) ? -1 : int(select.Integer(2));
        event.host = select.String(3);
        event.name = select.String(4);
        event.sensor = int(select.Integer(5));
        event.level = select.String(6);
        if (!select.IsNull(7))
            event.value = select.Real(7);
        if (!select.IsNull(8))
            event.bound = select.Real(8);
        event.who = select.String(9);
        event.text = select.String(10);
        events.push_back(std::move(event));
    }
    return events;
}
