#include "storage/measurement_reader.h"

#include "storage/compact_schema.h"
#include "storage/measurement_db.h"
#include "storage/packed_value.h"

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

// What a row's column stands for: its sensor's line and base.
struct ShapeColumn {
    LineKey line;
    qint64 base = 0;
};

// The columns of each of a device's shapes.
using Shapes = std::map<qint64, std::vector<ShapeColumn>>;

Shapes ShapesOf(SqliteConnection& db, qint64 device)
{
    Shapes shapes;
    SqliteStatement query(db, R"sql(
SELECT ss.shape_id, ss.slot, s.number, s.unit = '%', ss.base
FROM shape h JOIN shape_sensor ss ON ss.shape_id = h.id JOIN sensor s ON s.id = ss.sensor_id
WHERE h.device_id = ?1 ORDER BY ss.shape_id, ss.slot)sql");
    query.bind(1, device);
    while (query.step()) {
        std::vector<ShapeColumn>& columns = shapes[query.integer(0)];
        columns.resize(std::size_t(std::max<qint64>(query.integer(1), 1)));
        columns[std::size_t(query.integer(1) - 1)] = {{int(query.integer(2)), query.integer(3) != 0}, query.integer(4)};
    }
    return shapes;
}

// The slices of each line being gathered, indexed by column; a slice of
// column -1 holds nothing yet.
using Gathered = std::map<LineKey, std::vector<Slice>>;

void Gather(std::vector<Slice>& slices, qint64 column, std::optional<double> low, std::optional<double> high,
            qint64 first, qint64 last, qint64 allowed)
{
    if (column < 0)
        return;
    if (std::size_t(column) >= slices.size())
        slices.resize(std::size_t(column) + 1, Slice{-1, {}, {}, 0, 0, 0});
    Slice& slice = slices[std::size_t(column)];
    if (slice.column < 0) {
        slice.column = column;
        slice.first = first;
        slice.last = last;
        slice.allowed = allowed;
    } else {
        slice.first = std::min(slice.first, first);
        slice.last = std::max(slice.last, last);
        slice.allowed = std::max(slice.allowed, allowed);
    }
    if (low) {
        slice.low = slice.low ? std::min(*slice.low, *low) : *low;
        slice.high = slice.high ? std::max(*slice.high, *high) : *high;
    }
}

// Where each column of each shape gathers: its line's slices, made as
// long as the range has columns, and its base.
struct Target {
    std::vector<Slice>* slices = nullptr;
    qint64 base = 0;
};
using Targets = std::map<qint64, std::vector<Target>>;

Targets TargetsOf(const Shapes& shapes, Gathered& lines, qint64 columns)
{
    Targets targets;
    for (const auto& [id, shapeColumns] : shapes) {
        std::vector<Target>& shape = targets[id];
        for (const ShapeColumn& column : shapeColumns) {
            std::vector<Slice>& slices = lines[column.line];
            if (slices.size() < std::size_t(columns))
                slices.resize(std::size_t(columns), Slice{-1, {}, {}, 0, 0, 0});
            shape.push_back({&slices, column.base});
        }
    }
    return targets;
}

qint64 ColumnOf(qint64 at, qint64 from, double width)
{
    return qint64(double(at - from) / width);
}

// The raw readings of [from, to): the device's rows of the polls that may
// hold them, each turn's time checked, reduced here as they are read.
void ReadRaw(SqliteConnection& db, const Shapes& shapes, qint64 device, qint64 from, qint64 to, double width,
             Gathered& lines)
{
    if (from >= to)
        return;
    // A turn ends before its poll does, within the poll's own time; a day
    // is far more than any poll takes. The polls' ids run with their
    // times: the first and the last poll of the range by time bound them
    // (found in poll_by_time at once, where min(id) would read every poll
    // before the range's end). Turns of a clock set back while the range
    // went on may fall outside and are not drawn. The polls' times are
    // read once, in id order, rather than looked up for every row.
    SqliteStatement polls(db, "SELECT id, at, period FROM poll "
                              "WHERE id >= (SELECT id FROM poll WHERE at >= ?1 ORDER BY at, id LIMIT 1) "
                              "AND id <= (SELECT id FROM poll WHERE at < ?2 + 86400 ORDER BY at DESC, id DESC LIMIT 1) "
                              "ORDER BY id");
    polls.bind(1, from).bind(2, to);
    struct PollTime {
        qint64 at;
        qint64 allowed;
    };
    std::vector<PollTime> times;
    qint64 firstPoll = -1;
    while (polls.step()) {
        const qint64 id = polls.integer(0);
        if (firstPoll < 0)
            firstPoll = id;
        // Ids removed in between (none but by hand) are polls of no time.
        times.resize(std::size_t(id - firstPoll), PollTime{std::numeric_limits<qint64>::min(), 0});
        // A poll may come a little late.
        times.push_back({polls.integer(1), std::max<qint64>(polls.integer(2), 1) * 3 / 2 + 1});
    }
    if (times.empty())
        return;
    const qint64 lastPoll = firstPoll + qint64(times.size()) - 1;
    QByteArray sql = "SELECT id, lag, shape_id";
    for (int slot = 1; slot <= PackedSlots; ++slot)
        sql += ", v" + QByteArray::number(slot);
    sql += " FROM sample WHERE id >= ?1 AND id <= ?2";
    SqliteStatement rows(db, sql.constData());
    rows.bind(1, SampleId(device, firstPoll)).bind(2, SampleId(device, lastPoll, MaxTurnsPerDeviceAndPoll - 1));
    Targets targets = TargetsOf(shapes, lines, ColumnOf(to, from, width) + 1);
    bool extras = false;
    for (const auto& [id, columns] : shapes)
        extras = extras || columns.size() > std::size_t(PackedSlots);
    // The times of the rows read, for their extra values.
    std::map<qint64, std::pair<qint64, qint64>> turns;
    qint64 lastShape = -1;
    const std::vector<Target>* shape = nullptr;
    while (rows.step()) {
        const PollTime& poll = times[std::size_t(SamplePoll(rows.integer(0)) - firstPoll)];
        const qint64 at = poll.at - rows.integer(1);
        if (poll.allowed == 0 || at < from || at >= to)
            continue;
        if (rows.integer(2) != lastShape) {
            lastShape = rows.integer(2);
            const auto found = targets.find(lastShape);
            shape = found == targets.end() ? nullptr : &found->second;
        }
        if (!shape)
            continue;
        const qint64 column = ColumnOf(at, from, width);
        for (std::size_t slot = 0; slot < shape->size() && slot < std::size_t(PackedSlots); ++slot) {
            const Target& target = (*shape)[slot];
            const std::optional<double> value = PackedValue::fromColumn(rows, 3 + int(slot)).value(target.base);
            Gather(*target.slices, column, value, value, at, at, poll.allowed);
        }
        if (extras && shape->size() > std::size_t(PackedSlots))
            turns[rows.integer(0)] = {at, poll.allowed};
    }
    if (turns.empty())
        return;
    SqliteStatement extra(db, "SELECT x.id, x.slot, x.v, s.shape_id FROM sample_extra x JOIN sample s ON s.id = x.id "
                              "WHERE x.id >= ?1 AND x.id <= ?2");
    extra.bind(1, turns.begin()->first).bind(2, turns.rbegin()->first);
    while (extra.step()) {
        const auto turn = turns.find(extra.integer(0));
        const auto found = targets.find(extra.integer(3));
        const std::size_t slot = std::size_t(extra.integer(1) - 1);
        if (turn == turns.end() || found == targets.end() || slot >= found->second.size())
            continue;
        const Target& target = found->second[slot];
        const std::optional<double> value = PackedValue::fromColumn(extra, 2).value(target.base);
        const qint64 at = turn->second.first;
        Gather(*target.slices, ColumnOf(at, from, width), value, value, at, at, turn->second.second);
    }
}

// The intervals starting in [from, to), reduced here as they are read.
void ReadIntervals(SqliteConnection& db, const Shapes& shapes, qint64 device, qint64 from, qint64 to, double width,
                   Gathered& lines)
{
    if (from >= to)
        return;
    QByteArray sql = "SELECT start, seconds, shape_id";
    for (int slot = 1; slot <= PackedSlots; ++slot) {
        const QByteArray n = QByteArray::number(slot);
        sql += ", lo" + n + ", hi" + n;
    }
    // A sensor without values in the interval has no lowest either.
    sql += " FROM summary WHERE device_id = ?1 AND start >= ?2 AND start < ?3";
    SqliteStatement rows(db, sql.constData());
    rows.bind(1, device).bind(2, from).bind(3, to);
    Targets targets = TargetsOf(shapes, lines, ColumnOf(to, from, width) + 1);
    const auto add = [&](const Target& target, const SqliteStatement& row, int at, qint64 start, qint64 seconds) {
        const PackedValue lowest = PackedValue::fromColumn(row, at);
        if (lowest.kind == PackedValue::Kind::Missing)
            return;
        // An interval follows the last one.
        Gather(*target.slices, ColumnOf(start, from, width), lowest.value(target.base),
               PackedValue::fromColumn(row, at + 1).value(target.base), start, start + seconds, seconds / 2);
    };
    bool extras = false;
    qint64 lastShape = -1;
    const std::vector<Target>* shape = nullptr;
    while (rows.step()) {
        if (rows.integer(2) != lastShape) {
            lastShape = rows.integer(2);
            const auto found = targets.find(lastShape);
            shape = found == targets.end() ? nullptr : &found->second;
        }
        if (!shape)
            continue;
        const qint64 start = rows.integer(0);
        const qint64 seconds = rows.integer(1);
        for (std::size_t slot = 0; slot < shape->size() && slot < std::size_t(PackedSlots); ++slot)
            add((*shape)[slot], rows, 3 + 2 * int(slot), start, seconds);
        extras = extras || shape->size() > std::size_t(PackedSlots);
    }
    if (!extras)
        return;
    SqliteStatement extra(db, "SELECT x.start, m.seconds, x.shape_id, x.slot, x.lo, x.hi FROM summary_extra x "
                              "JOIN summary m ON m.device_id = x.device_id AND m.start = x.start "
                              "AND m.shape_id = x.shape_id WHERE x.device_id = ?1 AND x.start >= ?2 AND x.start < ?3");
    extra.bind(1, device).bind(2, from).bind(3, to);
    while (extra.step()) {
        const auto found = targets.find(extra.integer(2));
        const std::size_t slot = std::size_t(extra.integer(3) - 1);
        if (found != targets.end() && slot < found->second.size())
            add(found->second[slot], extra, 4, extra.integer(0), extra.integer(1));
    }
}

} // namespace

MeasurementReader::MeasurementReader(QByteArray file) : file_(std::move(file)) {}

std::optional<QString> MeasurementReader::open()
{
    if (auto error = db_.open(file_, true, 1000))
        return error->message;
    const std::optional<qint64> version = db_.queryInteger("SELECT max(version) FROM schema_version");
    if (!version)
        return db_.lastError().message;
    // A newer program's database may mean something else by its rows.
    if (*version > CurrentSchemaVersion)
        return QStringLiteral("a program egy újabb változata írta (%1. sémaváltozat), ez a változat nem olvassa")
            .arg(*version);
    return std::nullopt;
}

std::vector<StoredDevice> MeasurementReader::devices()
{
    std::vector<StoredDevice> devices;
    // A device's turns lie together in poll order: its last one is the
    // last of its keys.
    const QByteArray sql = QStringLiteral(R"sql(
SELECT d.id, d.host, d.port, d.community_tag, coalesce(
         (SELECT i.name FROM sample n JOIN shape nh ON nh.id = n.shape_id JOIN identity i ON i.id = nh.identity_id
          WHERE n.id >= d.id << %1 AND n.id < (d.id + 1) << %1 ORDER BY n.id DESC LIMIT 1), ''),
       h.line, p.at - t.lag
FROM device d
LEFT JOIN sample t ON t.id = (SELECT max(id) FROM sample WHERE id >= d.id << %1 AND id < (d.id + 1) << %1)
LEFT JOIN shape h ON h.id = t.shape_id
LEFT JOIN poll p ON p.id = (t.id >> %2) & 4294967295
ORDER BY coalesce(h.line, 99), d.host, d.port
)sql").arg(SampleDeviceShift).arg(SamplePollShift).toUtf8();
    SqliteStatement query(db_, sql.constData());
    while (query.step())
        devices.push_back({query.integer(0), query.string(1), query.string(2), query.string(3), query.string(4),
                           int(query.integer(5)), query.integer(6)});
    return devices;
}

std::vector<RangeLine> MeasurementReader::lines(qint64 device, qint64 from, qint64 to, int columns)
{
    std::vector<RangeLine> result;
    if (to <= from || columns <= 0)
        return result;
    const double width = std::max(double(to - from) / columns, 1e-3);

    const Shapes shapes = ShapesOf(db_, device);
    // Raw readings where they are kept and finer than the intervals.
    SqliteStatement oldest(db_, "SELECT p.at - s.lag FROM sample s JOIN poll p ON p.id = (s.id >> ?3) & 4294967295 "
                                "WHERE s.id >= ?1 AND s.id <= ?2 ORDER BY s.id LIMIT 1");
    oldest.bind(1, SampleDeviceFirst(device)).bind(2, SampleDeviceLast(device)).bind(3, qint64(SamplePollShift));
    const bool hasRaw = oldest.step() && !oldest.isNull(0);
    const qint64 rawFrom = hasRaw ? oldest.integer(0) : to;
    // The device's newest interval's length.
    SqliteStatement widest(db_, "SELECT seconds FROM summary WHERE device_id = ?1 ORDER BY start DESC LIMIT 1");
    widest.bind(1, device);
    const std::optional<qint64> interval =
        widest.step() && !widest.isNull(0) ? std::optional(widest.integer(0)) : std::nullopt;
    const bool coarse = interval && width * 2 >= double(*interval);
    // Intervals before the oldest raw reading's interval, raw readings after.
    qint64 split = to;
    if (!coarse && hasRaw) {
        const qint64 step = std::max<qint64>(interval.value_or(1), 1);
        split = std::clamp(rawFrom - rawFrom % step, from, to);
    }
    // Each part's columns counted from its own start, as two reductions.
    Gathered intervals;
    Gathered raw;
    ReadIntervals(db_, shapes, device, from, split, width, intervals);
    ReadRaw(db_, shapes, device, split, to, width, raw);
    std::map<LineKey, std::vector<Slice>> slices;
    for (const Gathered* part : {&intervals, &raw})
        for (const auto& [key, columns] : *part)
            for (const Slice& slice : columns)
                if (slice.column >= 0)
                    slices[key].push_back(slice);
    SqliteStatement names(db_, "SELECT number, unit = '%', name FROM sensor WHERE device_id = ?1 ORDER BY id");
    names.bind(1, device);
    std::map<LineKey, QString> latest;
    while (names.step())
        latest[{int(names.integer(0)), names.integer(1) != 0}] = names.string(2);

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

std::vector<StoredEvent> MeasurementReader::events(const EventQuery& query)
{
    std::vector<StoredEvent> events;
    SqliteStatement select(db_, "SELECT at, kind, line, host, name, sensor, level, value, bound, who, text FROM event "
                                "WHERE at >= ?1 AND at < ?2 AND (?3 = '' OR host = ?3) "
                                "ORDER BY at DESC, id DESC LIMIT ?4");
    if (!select.isValid())
        return events;
    select.bind(1, query.from).bind(2, query.to).bind(3, query.host).bind(4, qint64(query.limit));
    while (select.step()) {
        StoredEvent event;
        event.at = select.integer(0);
        event.kind = select.string(1);
        event.line = select.isNull(2) ? -1 : int(select.integer(2));
        event.host = select.string(3);
        event.name = select.string(4);
        event.sensor = int(select.integer(5));
        event.level = select.string(6);
        if (!select.isNull(7))
            event.value = select.real(7);
        if (!select.isNull(8))
            event.bound = select.real(8);
        event.who = select.string(9);
        event.text = select.string(10);
        events.push_back(std::move(event));
    }
    return events;
}
