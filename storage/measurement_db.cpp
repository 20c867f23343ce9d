/*
 * Keeps polls, the turns and readings in them, interval summaries and events in one SQLite
 * database, and brings databases of older schemas up to the current one. write() opens the
 * database when needed, then runs each turn through writeTurn, which finds or makes the rows it
 * refers to, stores a packed sample and adds the values to their interval. open() checks the
 * version before it changes anything; migrate() and the convert methods then move old rows in
 * small transactions that can be resumed. The id caches mirror rows of the open database, so
 * closing it, or undoing a transaction that may have added such rows, empties them. An empty
 * optional StoreFailure means success.
 */
#include "storage/measurement_db.h"

#include "storage/compact_schema.h"
#include "storage/packed_value.h"

#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <cmath>

namespace {

// The most rows of each kind whose ids are kept at hand; more are looked up
// again. Twenty devices of six sensors need a few hundred.
constexpr qsizetype MaxKnownRows = 4096;

// Devices, what they answered with, sensors and polls: as they were since
// version 1. Times are whole seconds since the epoch, UTC.
constexpr const char* CommonTables = R"sql(
CREATE TABLE schema_version(version INTEGER NOT NULL);
CREATE TABLE device(
  id INTEGER PRIMARY KEY,
  host TEXT NOT NULL,
  port TEXT NOT NULL,
  community_tag TEXT NOT NULL,
  UNIQUE(host, port, community_tag));
CREATE TABLE identity(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  model TEXT NOT NULL,
  generation TEXT NOT NULL,
  UNIQUE(name, model, generation));
CREATE TABLE sensor(
  id INTEGER PRIMARY KEY,
  device_id INTEGER NOT NULL REFERENCES device(id),
  number INTEGER NOT NULL,
  unit TEXT NOT NULL,
  name TEXT NOT NULL,
  UNIQUE(device_id, number, unit, name));
CREATE TABLE poll(
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  period INTEGER NOT NULL,
  turns INTEGER NOT NULL);
CREATE INDEX poll_by_time ON poll(at);
CREATE TABLE outcome(code INTEGER PRIMARY KEY, meaning TEXT NOT NULL);
INSERT INTO outcome VALUES(0, 'answered'), (1, 'silent'), (2, 'error');
)sql";

// Versions 1 to 3 kept a row per turn (`turn`) and one per reading
// (`reading`); version 2 added a row per sensor and interval
// (`aggregate`). Version 4 moves them into the compact rows and leaves
// views of their names in their place.

// Version 2: every reading is also summed into its interval, which stays
// when the raw readings are removed.
constexpr const char* SchemaVersion2 = R"sql(
CREATE TABLE aggregate(
  sensor_id INTEGER NOT NULL REFERENCES sensor(id),
  start INTEGER NOT NULL,
  seconds INTEGER NOT NULL,
  count INTEGER NOT NULL,
  total REAL NOT NULL,
  minimum REAL NOT NULL,
  maximum REAL NOT NULL,
  PRIMARY KEY(sensor_id, start)) WITHOUT ROWID;
)sql";

// Version 3: the event history (raised, told, acknowledged, lost), by time.
constexpr const char* SchemaVersion3 = R"sql(
CREATE TABLE IF NOT EXISTS event(
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  line INTEGER,
  host TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '',
  sensor INTEGER NOT NULL DEFAULT 0,
  level TEXT NOT NULL DEFAULT '',
  value REAL,
  bound REAL,
  who TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS event_by_time ON event(at);
)sql";

// The start is rounded down for times before the epoch too, where % gives a negative rest: with 60
// seconds, 130 gives 120, and -10 gives -10 + 10 - 60 = -60. The length must be positive.
qint64 IntervalStart(qint64 at, int seconds)
{
    return at - at % seconds - (at % seconds < 0 ? seconds : 0);
}

// The ids keep the order given, as in "3,7,12". The text is part of what identifies a shape, so
// the same sensors in another order make another shape.
QString SensorList(const std::vector<qint64>& sensors)
{
    QStringList ids;
    for (const qint64 id : sensors)
        ids << QString::number(id);
    return ids.join(u',');
}

// The column list "c1, t1, lo1, hi1, ..." of the packed slots, or
// "v1, ..." of a row's values.
QString SlotColumns(const char* const* names, int count)
{
    QStringList columns;
    // Slots run outside and names inside, so the columns of one slot lie side by side. The offsets
    // 4 * slot used for binding and reading summaries depend on this.
    for (int slot = 1; slot <= PackedSlots; ++slot)
        for (int i = 0; i < count; ++i)
            columns << QStringLiteral("%1%2").arg(QLatin1String(names[i])).arg(slot);
    return columns.join(QStringLiteral(", "));
}

// The same order as the c, t, lo, hi written out for summary_extra, since one bindTo serves both
// tables.
constexpr const char* SummaryNames[] = {"c", "t", "lo", "hi"};
constexpr const char* ValueNames[] = {"v"};

// Numbered places in a row: from 4 with a count of 3 gives "?4, ?5, ?6". The count must equal the
// number of columns listed beside them.
QByteArray Placeholders(int from, int count)
{
    QStringList places;
    for (int i = 0; i < count; ++i)
        places << QStringLiteral("?%1").arg(from + i);
    return places.join(QStringLiteral(", ")).toUtf8();
}

// Only real tables count, not views. This is how the conversion tells a "turn" table still to be
// converted from the view that takes its name afterwards.
bool TableExists(SqliteConnection& db, const char* name)
{
    SqliteStatement query(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
    query.bind(1, QString::fromLatin1(name));
    return query.step();
}

} // namespace

// Error codes may be extended ones, with the primary code in the low byte. The symlink case is
// compared whole and first, since its low byte is only the general "cannot open"; a damaged index,
// 779, is recognised by 779 & 0xff = 11, SQLITE_CORRUPT. A code that fits no branch keeps the
// default kind, with SQLite's message as the detail.
StoreFailure FailureFrom(const SqliteError& error)
{
    StoreFailure failure;
    failure.detail = error.message;
    if (error.code == SQLITE_CANTOPEN_SYMLINK)
        failure.kind = StoreFailure::Kind::NotRegularFile;
    else if (IsBusy(error))
        failure.kind = StoreFailure::Kind::Locked;
    else if (IsDiskFull(error))
        failure.kind = StoreFailure::Kind::DiskFull;
    else if (IsReadOnly(error))
        failure.kind = StoreFailure::Kind::ReadOnly;
    else if ((error.code & 0xff) == SQLITE_NOTADB || (error.code & 0xff) == SQLITE_CORRUPT)
        failure.kind = StoreFailure::Kind::NotDatabase;
    return failure;
}

// Nothing is opened here; that is left to open(), or to the first call that writes.
MeasurementDb::MeasurementDb(QByteArray file, int aggregateSeconds, int busyTimeoutMs)
    : file_(std::move(file)), aggregateSeconds_(aggregateSeconds), busyTimeoutMs_(busyTimeoutMs)
{
}

// Describes the connection's last error, for the helpers that report trouble only by an empty
// result. In rollback(failure()) the argument is evaluated first, so the error is read before
// ROLLBACK runs.
StoreFailure MeasurementDb::failure() const
{
    return FailureFrom(db_.lastError());
}

// The cached ids are row numbers of the database being closed and may mean other rows, or none, in
// the one opened next.
void MeasurementDb::close()
{
    db_.close();
    forgetIds();
}

// The caches go together: the key of a shape is built from device, identity and sensor ids, so a
// shape must not outlive them.
void MeasurementDb::forgetIds()
{
    devices_.clear();
    identities_.clear();
    sensors_.clear();
    shapes_.clear();
}

// May be called again at any time: it starts by closing what was open. The order is connect, check
// the version, set the journal mode, migrate.
std::optional<StoreFailure> MeasurementDb::open()
{
    close();
    if (const std::optional<SqliteError> error = db_.open(file_, false, busyTimeoutMs_))
        return FailureFrom(*error);
    // A file of a newer version, or no database at all, is left as it is:
    // its version is read before anything is written.
    if (std::optional<StoreFailure> failure = checkVersion()) {
        close();
        return failure;
    }
    // WAL: readers (the chart, an export, a database browser) never stop
    // the writer; a killed writer leaves the last whole transaction.
    // NORMAL synchronisation in WAL loses nothing when the program dies,
    // only the last moments at a power cut.
    std::optional<StoreFailure> failure;
    if (std::optional<SqliteError> error = db_.execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"))
        failure = FailureFrom(*error);
    else
        failure = migrate();
    // A database that could not be migrated is not left open, so the next write finds it closed
    // and goes through open() again instead of writing into an unfinished schema.
    if (failure)
        close();
    return failure;
}

// Sets foundVersion_ and refuses what must not be written to. An empty database counts as version
// 0, to be filled by migrate(); one with tables but no schema_version belongs to something else.
std::optional<StoreFailure> MeasurementDb::checkVersion()
{
    // count() skips NULL, and the CASE gives NULL for other names: the first column counts
    // everything in the schema, the second only schema_version.
    SqliteStatement tables(db_, "SELECT count(*), count(CASE WHEN name = 'schema_version' THEN 1 END) "
                                "FROM sqlite_schema");
    if (!tables.step())
        return failure();
    if (tables.integer(1) == 0) {
        foundVersion_ = 0;
        if (tables.integer(0) != 0)
            return StoreFailure{StoreFailure::Kind::NotDatabase, QStringLiteral("no schema_version table")};
        return std::nullopt;
    }
    const std::optional<qint64> version = db_.queryInteger("SELECT max(version) FROM schema_version");
    if (!version)
        return failure();
    foundVersion_ = int(*version);
    if (foundVersion_ > CurrentSchemaVersion)
        return StoreFailure{StoreFailure::Kind::NewerSchema, QStringLiteral("schema version %1").arg(foundVersion_)};
    return std::nullopt;
}

// Makes a new database in one go, or takes an old one up to version 3 with empty compact tables
// beside the old ones, then hands over to convertToCompact(). Each stage is committed whole or
// undone.
std::optional<StoreFailure> MeasurementDb::migrate()
{
    // IMMEDIATE takes the write lock at once. With a plain BEGIN another copy could still change
    // the schema between the version check below and the first change made here.
    if (auto error = db_.execute("BEGIN IMMEDIATE"))
        return FailureFrom(*error);
    const auto rollback = [this](StoreFailure failure) {
        db_.execute("ROLLBACK");
        forgetIds();
        return failure;
    };
    // Read again inside the transaction: another copy may have migrated it.
    if (std::optional<StoreFailure> failure = checkVersion())
        return rollback(*failure);
    // Nothing to change; the COMMIT only ends the transaction and lets go of the lock.
    if (foundVersion_ == CurrentSchemaVersion) {
        db_.execute("COMMIT");
        return std::nullopt;
    }
    // A new database gets the current tables and views directly and never has the old turn,
    // reading and aggregate tables. The version row is written in the same transaction, so a
    // killed run leaves either no tables or all of them.
    if (foundVersion_ == 0) {
        const QByteArray fresh = QByteArray(CommonTables) + SchemaVersion3 + CompactTablesSql() + CompactViewsSql()
                                 + "INSERT INTO schema_version VALUES(" + QByteArray::number(CurrentSchemaVersion)
                                 + ");";
        if (auto error = db_.execute(fresh.constData()))
            return rollback(FailureFrom(*error));
        if (auto error = db_.execute("COMMIT"))
            return rollback(FailureFrom(*error));
        return std::nullopt;
    }
    if (foundVersion_ < 2) {
        if (auto error = db_.execute(SchemaVersion2))
            return rollback(FailureFrom(*error));
        // The readings kept so far are summed into their intervals.
        SqliteStatement fill(db_, R"sql(
INSERT INTO aggregate(sensor_id, start, seconds, count, total, minimum, maximum)
SELECT r.sensor_id, t.at - (t.at % ?1), ?1, count(r.value), sum(r.value), min(r.value), max(r.value)
FROM reading r JOIN turn t ON t.id = r.turn_id
WHERE r.value IS NOT NULL
GROUP BY r.sensor_id, t.at - (t.at % ?1))sql");
        // The one parameter serves as interval length throughout: with 60, a reading at 130 goes
        // to the interval from 130 - 10 = 120. Missing values are left out, so a sensor without a
        // value in an interval gets no row there.
        fill.bind(1, qint64(aggregateSeconds_));
        if (auto error = fill.run())
            return rollback(FailureFrom(*error));
    }
    // foundVersion_ is not raised by the step above, so a version 1 database passes through here
    // as well. Both steps share a transaction, and version 3 is what gets recorded.
    if (foundVersion_ < 3) {
        if (auto error = db_.execute(SchemaVersion3))
            return rollback(FailureFrom(*error));
        if (auto error = db_.execute("UPDATE schema_version SET version = 3"))
            return rollback(FailureFrom(*error));
    }
    // The compact tables are made first, empty; while the old ones still
    // hold rows the file stays at version 3, and the steps below go on
    // from wherever a killed run stopped.
    if (!TableExists(db_, "sample")) {
        if (auto error = db_.execute(CompactTablesSql().constData()))
            return rollback(FailureFrom(*error));
    }
    // The transaction must end here, because the conversion opens one for each of its steps and
    // SQLite does not allow a BEGIN inside another.
    if (auto error = db_.execute("COMMIT"))
        return rollback(FailureFrom(*error));
    return convertToCompact();
}

// Empties the aggregate and turn tables step by step, then replaces them with views and records
// the new version. Each step deletes what it moved in the transaction that wrote it, so a run
// stopped halfway neither loses nor repeats a row, and the next one continues with what is left.
std::optional<StoreFailure> MeasurementDb::convertToCompact()
{
    // The work: the turns left (their ids run without gaps but for removed
    // ones) and the intervals left.
    const qint64 turns = db_.queryInteger("SELECT coalesce(max(id) - min(id) + 1, 0) FROM turn").value_or(0);
    const qint64 intervals = db_.queryInteger("SELECT count(*) FROM aggregate").value_or(0);
    // Turns and intervals are added up as one measure of the work. It is at least 1, so whoever
    // receives the progress can divide by it even when both tables are empty.
    const qint64 total = std::max<qint64>(turns + intervals, 1);
    qint64 done = 0;
    if (progress_)
        progress_(done, total);
    if (std::optional<StoreFailure> failure = convertIntervals(done, total))
        return failure;
    if (std::optional<StoreFailure> failure = convertTurns(done, total))
        return failure;
    if (auto error = db_.execute("BEGIN IMMEDIATE"))
        return FailureFrom(*error);
    // Dropping the tables, making the views and raising the version belong in one transaction: the
    // views need the names the tables give up, and the version must not say "compact" while old
    // tables remain.
    const QByteArray last = QByteArray("DROP TABLE IF EXISTS reading; DROP TABLE IF EXISTS turn; "
                                       "DROP TABLE IF EXISTS aggregate;")
                            + CompactViewsSql() + "UPDATE schema_version SET version = "
                            + QByteArray::number(CurrentSchemaVersion) + ";";
    // Another copy may have finished it meanwhile.
    if (!TableExists(db_, "turn")) {
        db_.execute("ROLLBACK");
    } else if (auto error = db_.execute(last.constData())) {
        db_.execute("ROLLBACK");
        return FailureFrom(*error);
    } else if (auto commit = db_.execute("COMMIT")) {
        db_.execute("ROLLBACK");
        return FailureFrom(*commit);
    }
    if (progress_)
        progress_(total, total);
    return std::nullopt;
}

// Each round is one transaction: it picks a device that still has intervals, reads its earliest
// ones, writes a summary row per start and deletes the originals. The rounds end when aggregate is
// empty. done is carried on by the caller into convertTurns, so both count towards the same total.
std::optional<StoreFailure> MeasurementDb::convertIntervals(qint64& done, qint64 total)
{
    // A device's intervals at a time, at most IntervalsPerStep of them: a
    // row of the compact table holds all of a device's sensors at a start.
    for (;;) {
        if (auto error = db_.execute("BEGIN IMMEDIATE"))
            return FailureFrom(*error);
        const auto rollback = [this](StoreFailure failure) {
            db_.execute("ROLLBACK");
            forgetIds();
            return failure;
        };
        SqliteStatement first(db_, "SELECT s.device_id, min(a.start) FROM aggregate a JOIN sensor s ON s.id = a.sensor_id "
                                   "WHERE s.device_id = (SELECT s2.device_id FROM aggregate a2 "
                                   "JOIN sensor s2 ON s2.id = a2.sensor_id LIMIT 1)");
        // An aggregate query without GROUP BY gives a row even when nothing matches, so the end of
        // the work shows as a NULL device, not as a missing row.
        if (!first.step() || first.isNull(0)) {
            const bool failed = first.failed();
            db_.execute("ROLLBACK");
            return failed ? std::optional(failure()) : std::nullopt;
        }
        const qint64 device = first.integer(0);
        // The starts of this step: up to that of the device's
        // intervalsPerStep_-th interval.
        SqliteStatement bound(db_, R"sql(
SELECT max(start) FROM (SELECT a.start FROM aggregate a JOIN sensor s ON s.id = a.sensor_id
  WHERE s.device_id = ?1 ORDER BY a.start LIMIT ?2))sql");
        bound.bind(1, device).bind(2, intervalsPerStep_);
        if (!bound.step())
            return rollback(failure());
        // The limit counts intervals, but the step takes whole starts. With three sensors at 0 and
        // at 60 and a limit of 4, the fourth interval lies at 60, so all six rows are moved.
        // Cutting after the fourth would split the sensors of one start over two shapes.
        const qint64 lastStart = bound.integer(0);
        SqliteStatement rows(db_, R"sql(
SELECT a.start, a.sensor_id, a.seconds, a.count, a.total, a.minimum, a.maximum
FROM aggregate a JOIN sensor s ON s.id = a.sensor_id
WHERE s.device_id = ?1 AND a.start <= ?2 ORDER BY a.start, a.sensor_id)sql");
        rows.bind(1, device).bind(2, lastStart);
        qint64 moved = 0;
        // The sensors of one start, then their row.
        struct Part {
            qint64 sensor;
            qint64 seconds;
            qint64 count;
            double total;
            double minimum;
            double maximum;
        };
        std::vector<Part> parts;
        // The initial 0 need not match a real start: the first row with another start calls flush
        // while parts is still empty, and that does nothing.
        qint64 start = 0;
        // Writes the collected parts as the summary row of start and empties the list. On failure
        // it only returns; the callers roll back. An empty list is no error.
        const auto flush = [&]() -> std::optional<StoreFailure> {
            if (parts.empty())
                return std::nullopt;
            TurnValues values;
            qint64 seconds = 0;
            for (const Part& part : parts) {
                values.sensors.push_back(part.sensor);
                // The minimum serves as the sample value from which shapeOf takes the base of a
                // new shape. A shape that exists already keeps its own bases, and the value is not
                // used.
                values.values.push_back(part.minimum);
                seconds = std::max(seconds, part.seconds);
            }
            // An interval-only shape: no line or identity of a turn.
            const std::optional<Shape> shape = shapeOf(device, -1, 0, std::nullopt, values);
            if (!shape)
                return failure();
            SqliteStatement insert(db_, QByteArray("INSERT OR REPLACE INTO summary(device_id, start, shape_id, seconds, "
                                                   + SlotColumns(SummaryNames, 4).toUtf8() + ") VALUES(?1, ?2, ?3, ?4, "
                                                   + Placeholders(5, 4 * PackedSlots) + ")")
                                            .constData());
            insert.bind(1, device).bind(2, start).bind(3, shape->id).bind(4, seconds);
            for (std::size_t slot = 0; slot < parts.size(); ++slot) {
                const Part& part = parts[slot];
                // The base is in tenths, like the sums below. Every reading in the sum contains it
                // once, hence base * count is taken off the total.
                const qint64 base = shape->bases[slot];
                SlotSummary summary;
                summary.count = part.count;
                // A sum of whole tenths is whole tenths but for the
                // rounding of the reals it was summed in.
                const double tenths = part.total * 10;
                // Three readings of 21.5, 21.6 and 21.7 sum to 64.8, so 648 tenths; with a base of
                // 215 the stored total is 648 - 3 * 215 = 3. The tolerance grows with the sum,
                // here to 0.000648. A sum of 64.83 is 0.3 tenths off and is kept as a real. The
                // finite test comes first because llround has no useful result for NaN or
                // infinity.
                if (std::isfinite(tenths) && std::abs(tenths) < 1e12
                    && std::abs(tenths - std::round(tenths)) < 1e-6 * std::max(1.0, std::abs(tenths)))
                    summary.total = {PackedValue::Kind::Tenths, std::llround(tenths) - base * part.count, 0};
                else
                    summary.total = {PackedValue::Kind::Real, 0, part.total};
                summary.lowest = PackedValue::of(part.minimum, base);
                summary.highest = PackedValue::of(part.maximum, base);
                if (int(slot) < PackedSlots) {
                    // Four parameters come before the slots, and each slot takes four: slot 0
                    // fills ?5 to ?8, slot 1 fills ?9 to ?12.
                    summary.bindTo(insert, 5 + 4 * int(slot));
                } else {
                    SqliteStatement extra(db_, "INSERT OR REPLACE INTO summary_extra(device_id, start, shape_id, slot, "
                                               "c, t, lo, hi) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
                    // Sensors beyond the packed slots get a row each. Slots are numbered from 1 in
                    // the database and from 0 here.
                    extra.bind(1, device).bind(2, start).bind(3, shape->id).bind(4, qint64(slot) + 1);
                    summary.bindTo(extra, 5);
                    if (auto error = extra.run())
                        return FailureFrom(*error);
                }
            }
            // The statement names every slot, so those without a sensor are bound to an empty
            // summary.
            for (std::size_t slot = parts.size(); slot < std::size_t(PackedSlots); ++slot)
                SlotSummary().bindTo(insert, 5 + 4 * int(slot));
            if (auto error = insert.run())
                return FailureFrom(*error);
            moved += qint64(parts.size());
            parts.clear();
            return std::nullopt;
        };
        while (rows.step()) {
            if (rows.integer(0) != start) {
                // flush reads start by reference, so it must run before start moves on; otherwise
                // the parts would be stored under the next interval's time.
                if (std::optional<StoreFailure> failure = flush())
                    return rollback(*failure);
                start = rows.integer(0);
            }
            parts.push_back({rows.integer(1), rows.integer(2), rows.integer(3), rows.real(4), rows.real(5), rows.real(6)});
        }
        // The loop also ends when a read fails. Without this check the rows not yet read would be
        // deleted below without having been moved.
        if (rows.failed())
            return rollback(failure());
        // The change of start triggers a flush only for the starts before it; the last one is
        // still waiting here.
        if (std::optional<StoreFailure> failure = flush())
            return rollback(*failure);
        // The same device and the same upper start as in the query of the rows, so exactly what
        // was moved is deleted.
        SqliteStatement remove(db_, "DELETE FROM aggregate WHERE start <= ?2 "
                                    "AND sensor_id IN (SELECT id FROM sensor WHERE device_id = ?1)");
        remove.bind(1, device).bind(2, lastStart);
        if (auto error = remove.run())
            return rollback(FailureFrom(*error));
        if (auto error = db_.execute("COMMIT"))
            return rollback(FailureFrom(*error));
        done += moved;
        if (progress_)
            progress_(std::min(done, total), total);
    }
}

// Moves the old turns by ranges of ids, each range in a transaction of its own. Turns and readings
// are read side by side, and every turn goes through shapeOf and writeSample like a new one.
// addToInterval is not called: the intervals were already summed in aggregate, and adding the
// readings again would count them twice.
std::optional<StoreFailure> MeasurementDb::convertTurns(qint64& done, qint64 total)
{
    for (;;) {
        if (auto error = db_.execute("BEGIN IMMEDIATE"))
            return FailureFrom(*error);
        const auto rollback = [this](StoreFailure failure) {
            db_.execute("ROLLBACK");
            forgetIds();
            return failure;
        };
        // Starting from the lowest id left, not from the end of the last range, jumps over long
        // stretches of removed turns and finds the right place after an interrupted run.
        SqliteStatement any(db_, "SELECT min(id) FROM turn");
        if (!any.step() || any.isNull(0)) {
            const bool failed = any.failed();
            db_.execute("ROLLBACK");
            return failed ? std::optional(failure()) : std::nullopt;
        }
        const qint64 from = any.integer(0);
        const qint64 to = from + turnsPerStep_;
        SqliteStatement turns(db_, R"sql(
SELECT t.id, t.poll_id, t.device_id, t.at, t.line, t.outcome, t.identity_id, t.error, p.at
FROM turn t LEFT JOIN poll p ON p.id = t.poll_id
WHERE t.id >= ?1 AND t.id < ?2 ORDER BY t.id)sql");
        turns.bind(1, from).bind(2, to);
        // Ordered by turn id like the turns, which the walk below relies on to pass through both
        // only once. Within a turn the sensors come by id.
        SqliteStatement readings(db_, "SELECT turn_id, sensor_id, value FROM reading "
                                      "WHERE turn_id >= ?1 AND turn_id < ?2 ORDER BY turn_id, sensor_id");
        readings.bind(1, from).bind(2, to);
        bool reading = readings.step();
        while (turns.step()) {
            const qint64 turnId = turns.integer(0);
            TurnValues values;
            // Readings whose turn no longer exists are passed over; otherwise the cursor would
            // stay on them and no later turn would get its readings.
            while (reading && readings.integer(0) < turnId)
                reading = readings.step();
            while (reading && readings.integer(0) == turnId) {
                values.sensors.push_back(readings.integer(1));
                values.values.push_back(readings.isNull(2) ? std::nullopt : std::optional(readings.real(2)));
                reading = readings.step();
            }
            const qint64 device = turns.integer(2);
            const std::optional<qint64> identity = turns.isNull(6) ? std::nullopt : std::optional(turns.integer(6));
            const std::optional<Shape> shape =
                shapeOf(device, int(turns.integer(4)), int(turns.integer(5)), identity, values);
            if (!shape)
                return rollback(failure());
            // Only the distance to the poll's time is stored: a poll at 1000 and a turn at 997
            // give 3. A turn whose poll row is gone gets 0, as there is no time to measure from.
            const qint64 lag = turns.isNull(8) ? 0 : turns.integer(8) - turns.integer(3);
            const std::optional<QString> error = turns.isNull(7) ? std::nullopt : std::optional(turns.string(7));
            if (std::optional<StoreFailure> failure =
                    writeSample(device, turns.integer(1), lag, *shape, values, error))
                return rollback(*failure);
        }
        // Both cursors stop on an error just as at their end. This must be known before the
        // deletes, which remove the whole range whether it was read or not.
        if (turns.failed() || readings.failed())
            return rollback(failure());
        SqliteStatement removeReadings(db_, "DELETE FROM reading WHERE turn_id >= ?1 AND turn_id < ?2");
        removeReadings.bind(1, from).bind(2, to);
        if (auto error = removeReadings.run())
            return rollback(FailureFrom(*error));
        SqliteStatement removeTurns(db_, "DELETE FROM turn WHERE id >= ?1 AND id < ?2");
        removeTurns.bind(1, from).bind(2, to);
        if (auto error = removeTurns.run())
            return rollback(FailureFrom(*error));
        if (auto error = db_.execute("COMMIT"))
            return rollback(FailureFrom(*error));
        // Counts ids, not rows, as the total does. The last range usually reaches past the last
        // turn: 250 turns in steps of 100 come to 300, which is why the reported number is capped.
        done += to - from;
        if (progress_)
            progress_(std::min(done, total), total);
    }
}

// Finds the id of the row with these values, or makes the row: first in the cache, then in the
// table, then by an insert. Table and column names become part of the SQL text, so they must be
// constants of the code; the values are bound. An empty result means a database error, which the
// caller reads through failure().
std::optional<qint64> MeasurementDb::rowId(QHash<QString, qint64>& known, const char* table,
                                           const std::vector<std::pair<const char*, Field>>& columns)
{
    QString key;
    // The zero character after each value keeps the borders: without it "ab" and "c" would give
    // the same key as "a" and "bc", and one row's id would be returned for the other.
    for (const auto& column : columns)
        key += std::visit([](const auto& v) { return QVariant(v).toString(); }, column.second) + QChar(0);
    if (const auto found = known.constFind(key); found != known.constEnd())
        return *found;
    QStringList names;
    QStringList matches;
    QStringList places;
    for (const auto& column : columns) {
        const QString name = QString::fromLatin1(column.first);
        // Taken before the name is added, so the first column gets ?1. Both statements use this
        // numbering, which lets bindAll serve either.
        const QString place = QStringLiteral("?%1").arg(names.size() + 1);
        names << name;
        matches << name + QStringLiteral(" = ") + place;
        places << place;
    }
    auto bindAll = [&](SqliteStatement& statement) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            std::visit([&](const auto& v) { statement.bind(int(i) + 1, v); }, columns[i].second);
    };
    const QString tableName = QString::fromLatin1(table);
    const QByteArray findSql = QStringLiteral("SELECT id FROM %1 WHERE %2").arg(tableName, matches.join(" AND ")).toUtf8();
    SqliteStatement find(db_, findSql.constData());
    bindAll(find);
    qint64 id = 0;
    if (find.step()) {
        id = find.integer(0);
    } else {
        // No row and a failed read look alike to step(). Inserting after a failure could add a row
        // that exists already.
        if (find.failed())
            return std::nullopt;
        const QByteArray insertSql =
            QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(tableName, names.join(", "), places.join(", ")).toUtf8();
        SqliteStatement insert(db_, insertSql.constData());
        bindAll(insert);
        if (insert.run())
            return std::nullopt;
        id = db_.lastInsertId();
    }
    // A cache of rows, not their record: a device that names itself anew
    // at every poll must not grow it for the whole run.
    if (known.size() >= MaxKnownRows)
        known.clear();
    known.insert(key, id);
    return id;
}

std::optional<qint64> MeasurementDb::deviceId(const StoredTurn& turn)
{
    return rowId(devices_, "device", {{"host", turn.host}, {"port", turn.port}, {"community_tag", turn.communityTag}});
}

// What a device answered with is kept apart from the device: a new name or model makes a new
// identity row, while the device row stays the same.
std::optional<qint64> MeasurementDb::identityId(const StoredTurn& turn)
{
    return rowId(identities_, "identity",
                 {{"name", turn.name}, {"model", turn.model}, {"generation", turn.generation}});
}

// The unit separates a temperature and a humidity reading of the same number, and the name belongs
// to the key as well: a renamed sensor gets a new row, and earlier samples keep the old name.
std::optional<qint64> MeasurementDb::sensorId(qint64 device, const StoredReading& reading)
{
    const QString unit = reading.humidity ? QStringLiteral("%") : QStringLiteral("C");
    return rowId(sensors_, "sensor",
                 {{"device_id", device}, {"number", qint64(reading.sensor)}, {"unit", unit}, {"name", reading.name}});
}

// A shape holds what many samples have in common: device, line, outcome, identity and the list of
// sensors, with a base for each sensor. Samples and summaries then need only its id and small
// differences from the bases. The values passed in matter only when the shape is new. An empty
// result means a failed statement or a stored shape that does not fit its sensors.
std::optional<MeasurementDb::Shape> MeasurementDb::shapeOf(qint64 device, int line, int outcome,
                                                           std::optional<qint64> identity, const TurnValues& values)
{
    const QString sensors = SensorList(values.sensors);
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(device)
                            .arg(line)
                            .arg(outcome)
                            .arg(identity ? QString::number(*identity) : QString())
                            .arg(sensors);
    if (const auto found = shapes_.constFind(key); found != shapes_.constEnd())
        return *found;
    Shape shape;
    // IS instead of = for the identity, because NULL = NULL is not true in SQL: a shape without
    // identity would never be found again, and every such turn would add another.
    SqliteStatement find(db_, "SELECT id FROM shape WHERE device_id = ?1 AND line = ?2 AND outcome = ?3 "
                              "AND identity_id IS ?4 AND sensors = ?5 LIMIT 1");
    find.bind(1, device).bind(2, qint64(line)).bind(3, qint64(outcome)).bind(5, sensors);
    if (identity)
        find.bind(4, *identity);
    else
        find.bindNull(4);
    if (find.step()) {
        shape.id = find.integer(0);
        // The order by slot makes the n-th base belong to the n-th sensor of the list; the callers
        // use one index for both.
        SqliteStatement bases(db_, "SELECT base FROM shape_sensor WHERE shape_id = ?1 ORDER BY slot");
        bases.bind(1, shape.id);
        while (bases.step())
            shape.bases.push_back(bases.integer(0));
        if (bases.failed())
            return std::nullopt;
    } else {
        if (find.failed())
            return std::nullopt;
        SqliteStatement insert(db_, "INSERT INTO shape(device_id, line, outcome, identity_id, sensors) "
                                    "VALUES(?1, ?2, ?3, ?4, ?5)");
        insert.bind(1, device).bind(2, qint64(line)).bind(3, qint64(outcome)).bind(5, sensors);
        if (identity)
            insert.bind(4, *identity);
        else
            insert.bindNull(4);
        if (insert.run())
            return std::nullopt;
        shape.id = db_.lastInsertId();
        SqliteStatement slot(db_, "INSERT INTO shape_sensor(shape_id, slot, sensor_id, base) VALUES(?1, ?2, ?3, ?4)");
        for (std::size_t i = 0; i < values.sensors.size(); ++i) {
            // The first values seen fix the bases for good. Samples already stored are differences
            // from them, so a base must not be changed later.
            shape.bases.push_back(BaseOf(values.values[i]));
            slot.reset();
            slot.bind(1, shape.id).bind(2, qint64(i) + 1).bind(3, values.sensors[i]).bind(4, shape.bases.back());
            if (slot.run())
                return std::nullopt;
        }
    }
    // The callers index the bases by slot without checking, so a shape with fewer or more bases
    // than sensors is turned away here and does not reach the cache.
    if (shape.bases.size() != values.sensors.size())
        return std::nullopt;
    if (shapes_.size() >= MaxKnownRows)
        shapes_.clear();
    shapes_.insert(key, shape);
    return shape;
}

// Stores one turn as a sample row under an id made of device, poll and place. values and the
// shape's bases must be equally long. It needs a transaction around it, since the extra values and
// the error text go into tables of their own.
std::optional<StoreFailure> MeasurementDb::writeSample(qint64 device, qint64 poll, qint64 lag, const Shape& shape,
                                                       const TurnValues& values, const std::optional<QString>& error)
{
    SqliteStatement insert(db_, QByteArray("INSERT INTO sample(id, lag, shape_id, " + SlotColumns(ValueNames, 1).toUtf8()
                                           + ") VALUES(?1, ?2, ?3, " + Placeholders(4, PackedSlots) + ")")
                                    .constData());
    // Binds the whole row again for each id tried, as the statement has to be reset after a failed
    // insert. Slots past the last value get a default PackedValue.
    const auto bind = [&](qint64 id) {
        insert.reset();
        insert.bind(1, id).bind(2, lag).bind(3, shape.id);
        for (std::size_t slot = 0; slot < std::size_t(PackedSlots); ++slot) {
            const PackedValue value = slot < values.values.size()
                                          ? PackedValue::of(values.values[slot], shape.bases[slot])
                                          : PackedValue();
            value.bindTo(insert, 4 + int(slot));
        }
    };
    // A device listed more than once has as many turns in a poll: each
    // takes the next free place. Past the last place a turn is the same
    // device asked yet again, and is not kept.
    qint64 id = 0;
    for (int place = 0;; ++place) {
        if (place == MaxTurnsPerDeviceAndPoll)
            return std::nullopt;
        id = SampleId(device, poll, place);
        bind(id);
        const std::optional<SqliteError> failure = insert.run();
        if (!failure)
            break;
        // A taken id shows as a constraint error, by its primary code: 1555, a primary key
        // conflict, gives 1555 & 0xff = 19. SQLite undoes only the failed insert, so the
        // transaction goes on and the next place can be tried. Other errors end the write.
        if ((failure->code & 0xff) != SQLITE_CONSTRAINT)
            return FailureFrom(*failure);
    }
    // Unlike in addToInterval, a missing value gets its row here too, so the sample has an entry
    // for every sensor of its shape.
    for (std::size_t slot = PackedSlots; slot < values.values.size(); ++slot) {
        SqliteStatement extra(db_, "INSERT INTO sample_extra(id, slot, v) VALUES(?1, ?2, ?3)");
        extra.bind(1, id).bind(2, qint64(slot) + 1);
        PackedValue::of(values.values[slot], shape.bases[slot]).bindTo(extra, 3);
        if (auto failure = extra.run())
            return FailureFrom(*failure);
    }
    if (error) {
        SqliteStatement text(db_, "INSERT INTO sample_error(id, error) VALUES(?1, ?2)");
        text.bind(1, id).bind(2, *error);
        if (auto failure = text.run())
            return FailureFrom(*failure);
    }
    return std::nullopt;
}

// Reads the interval's row for this shape, adds the values and writes the row back whole. Shapes
// are kept apart, so an interval during which the shape changed has several rows, and a reader has
// to combine them.
std::optional<StoreFailure> MeasurementDb::addToInterval(qint64 device, qint64 start, const Shape& shape,
                                                         const TurnValues& values)
{
    bool any = false;
    for (const std::optional<double>& value : values.values)
        any = any || value.has_value();
    // A silent turn, or one whose values are all missing, leaves no trace in the summaries.
    if (!any)
        return std::nullopt;
    const QByteArray columns = SlotColumns(SummaryNames, 4).toUtf8();
    SqliteStatement current(db_, QByteArray("SELECT " + columns + " FROM summary "
                                            "WHERE device_id = ?1 AND start = ?2 AND shape_id = ?3")
                                     .constData());
    current.bind(1, device).bind(2, start).bind(3, shape.id);
    const bool found = current.step();
    if (current.failed())
        return failure();
    SqliteStatement write(db_, QByteArray("INSERT OR REPLACE INTO summary(device_id, start, shape_id, seconds, " + columns
                                          + ") VALUES(?1, ?2, ?3, ?4, " + Placeholders(5, 4 * PackedSlots) + ")")
                                   .constData());
    write.bind(1, device).bind(2, start).bind(3, shape.id).bind(4, qint64(aggregateSeconds_));
    for (int slot = 0; slot < PackedSlots; ++slot) {
        // Result columns count from 0 and parameters from 1, after four leading ones: slot 1 is
        // read from columns 4 to 7 and written to ?9 to ?12.
        SlotSummary summary = found ? SlotSummary::fromColumns(current, 4 * slot) : SlotSummary();
        if (std::size_t(slot) < values.values.size())
            summary.add(values.values[std::size_t(slot)], shape.bases[std::size_t(slot)]);
        summary.bindTo(write, 5 + 4 * slot);
    }
    if (auto error = write.run())
        return FailureFrom(*error);
    for (std::size_t slot = PackedSlots; slot < values.values.size(); ++slot) {
        // Without a value the extra row has nothing to gain and is left as it is, or not made at
        // all.
        if (!values.values[slot])
            continue;
        SqliteStatement extra(db_, "SELECT c, t, lo, hi FROM summary_extra "
                                   "WHERE device_id = ?1 AND start = ?2 AND shape_id = ?3 AND slot = ?4");
        extra.bind(1, device).bind(2, start).bind(3, shape.id).bind(4, qint64(slot) + 1);
        SlotSummary summary = extra.step() ? SlotSummary::fromColumns(extra, 0) : SlotSummary();
        summary.add(values.values[slot], shape.bases[slot]);
        SqliteStatement put(db_, "INSERT OR REPLACE INTO summary_extra(device_id, start, shape_id, slot, c, t, lo, hi) "
                                 "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        put.bind(1, device).bind(2, start).bind(3, shape.id).bind(4, qint64(slot) + 1);
        summary.bindTo(put, 5);
        if (auto error = put.run())
            return FailureFrom(*error);
    }
    return std::nullopt;
}

// The order follows the references: device, identity and sensors first, as the shape needs their
// ids, then the shape, whose id goes into the sample and the summary. It runs inside the
// transaction of write(), which undoes everything if one step fails.
std::optional<StoreFailure> MeasurementDb::writeTurn(qint64 poll, qint64 pollAt, const StoredTurn& turn)
{
    const std::optional<qint64> device = deviceId(turn);
    if (!device)
        return failure();
    std::optional<qint64> identity;
    // A silent device that gave no name has no identity, and the shape holds NULL for it. One that
    // is silent but has a name is still linked to it.
    if (turn.outcome != TurnOutcome::Silent || !turn.name.isEmpty()) {
        identity = identityId(turn);
        if (!identity)
            return failure();
    }
    TurnValues values;
    // Both lists grow together, so one index means the same reading in each; the slots rest on
    // that.
    for (const StoredReading& reading : turn.readings) {
        const std::optional<qint64> sensor = sensorId(*device, reading);
        if (!sensor)
            return failure();
        values.sensors.push_back(*sensor);
        values.values.push_back(reading.value);
    }
    const std::optional<Shape> shape = shapeOf(*device, turn.line, int(turn.outcome), identity, values);
    if (!shape)
        return failure();
    const std::optional<QString> error = turn.outcome == TurnOutcome::Error ? std::optional(turn.error) : std::nullopt;
    if (std::optional<StoreFailure> failure = writeSample(*device, poll, pollAt - turn.at, *shape, values, error))
        return failure;
    // The turn's own time decides, not the poll's: with 60 seconds, a turn at 118 in a poll at 121
    // belongs to the interval from 60, not to that from 120.
    return addToInterval(*device, IntervalStart(turn.at, aggregateSeconds_), *shape, values);
}

// Stores a poll with all its turns, or nothing of it. After a failure the same poll can be passed
// in again.
std::optional<StoreFailure> MeasurementDb::write(const StoredPoll& poll)
{
    if (!db_.isOpen())
        if (std::optional<StoreFailure> failure = open())
            return failure;
    // Inside a transaction of the caller's (a generator of test data), the
    // poll is a savepoint of it.
    const bool nested = sqlite3_get_autocommit(db_.handle()) == 0;
    if (auto error = db_.execute(nested ? "SAVEPOINT poll" : "BEGIN IMMEDIATE"))
        return FailureFrom(*error);
    const auto rollback = [this, nested](StoreFailure failure) {
        // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE removes it, so
        // the caller's transaction is as it was before.
        db_.execute(nested ? "ROLLBACK TO poll; RELEASE poll" : "ROLLBACK");
        // Ids made in the transaction are gone with it.
        forgetIds();
        return failure;
    };
    SqliteStatement insert(db_, "INSERT INTO poll(at, period, turns) VALUES(?1, ?2, ?3)");
    insert.bind(1, poll.at).bind(2, qint64(poll.periodSeconds)).bind(3, qint64(poll.turns.size()));
    if (auto error = insert.run())
        return rollback(FailureFrom(*error));
    // Must be read before the turns are written, since their inserts change the last id.
    const qint64 pollId = db_.lastInsertId();
    for (const StoredTurn& turn : poll.turns)
        if (std::optional<StoreFailure> failure = writeTurn(pollId, poll.at, turn))
            return rollback(*failure);
    if (auto error = db_.execute(nested ? "RELEASE poll" : "COMMIT"))
        return rollback(FailureFrom(*error));
    return std::nullopt;
}

// Removes at most maxPolls of the oldest polls with their samples; the interval summaries stay.
// removed receives the number of polls deleted, 0 when there was nothing to do or the call failed,
// so a caller can repeat the call until it gives 0.
std::optional<StoreFailure> MeasurementDb::removeRawBefore(qint64 cutoff, int maxPolls, int* removed)
{
    if (removed)
        *removed = 0;
    if (!db_.isOpen())
        if (std::optional<StoreFailure> failure = open())
            return failure;
    // The oldest polls up to the first one at or after the cutoff: a poll
    // dated later by a clock set back is never taken for an old one.
    SqliteStatement last(db_, R"sql(
SELECT max(id) FROM (SELECT id FROM poll
  WHERE id < coalesce((SELECT min(id) FROM poll WHERE at >= ?1), (SELECT max(id) + 1 FROM poll))
  ORDER BY id LIMIT ?2))sql");
    // With polls 1 to 4 at 10, 20, 90 and 30 and a cutoff of 50, the first one late enough is 3,
    // so 1 and 2 go and 4 stays for now. If no poll is late enough, the limit is one past the
    // highest id and all of them qualify.
    last.bind(1, cutoff).bind(2, qint64(maxPolls));
    if (!last.step())
        return last.failed() ? std::optional(failure()) : std::nullopt;
    if (last.isNull(0))
        return std::nullopt;
    const qint64 lastPoll = last.integer(0);
    if (auto error = db_.execute("BEGIN IMMEDIATE"))
        return FailureFrom(*error);
    // The caches can stay: only rows are deleted here, and none of the device, identity, sensor or
    // shape tables.
    const auto rollback = [this](StoreFailure failure) {
        db_.execute("ROLLBACK");
        return failure;
    };
    // Each device's turns lie together in poll order: its old ones are a
    // range of keys.
    std::vector<qint64> devices;
    {
        SqliteStatement all(db_, "SELECT id FROM device");
        while (all.step())
            devices.push_back(all.integer(0));
        if (all.failed())
            return rollback(failure());
    }
    for (const char* table : {"sample", "sample_extra", "sample_error"}) {
        // The three tables share the sample's id, so one key range serves them all.
        SqliteStatement remove(db_, QByteArray("DELETE FROM ") + table + " WHERE id >= ?1 AND id <= ?2");
        for (const qint64 device : devices) {
            remove.reset();
            // The upper end is the last place the poll can have, so every turn of a device listed
            // more than once is included.
            remove.bind(1, SampleDeviceFirst(device)).bind(2, SampleId(device, lastPoll, MaxTurnsPerDeviceAndPoll - 1));
            if (auto error = remove.run())
                return rollback(FailureFrom(*error));
        }
    }
    // Events are kept as long as the raw readings around them.
    SqliteStatement events(db_, "DELETE FROM event WHERE at < ?1");
    // Events go by their own time, whatever maxPolls left standing.
    events.bind(1, cutoff);
    if (auto error = events.run())
        return rollback(FailureFrom(*error));
    SqliteStatement polls(db_, "DELETE FROM poll WHERE id <= ?1");
    polls.bind(1, lastPoll);
    if (auto error = polls.run())
        return rollback(FailureFrom(*error));
    // Gives the rows changed by the latest statement, so it must follow the delete on poll
    // directly; after another delete it would count something else.
    const int count = sqlite3_changes(db_.handle());
    if (auto error = db_.execute("COMMIT"))
        return rollback(FailureFrom(*error));
    if (removed)
        *removed = count;
    return std::nullopt;
}

// Stores the events together or not at all. Unlike write() it does not look for a transaction
// already open, so it must be called outside one: SQLite would refuse the BEGIN.
std::optional<StoreFailure> MeasurementDb::writeEvents(const std::vector<StoredEvent>& events)
{
    if (!db_.isOpen()) {
        if (std::optional<StoreFailure> failure = open())
            return failure;
    }
    if (auto error = db_.execute("BEGIN IMMEDIATE"))
        return FailureFrom(*error);
    SqliteStatement insert(db_, "INSERT INTO event(at, kind, line, host, name, sensor, level, value, bound, who, text) "
                                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    for (const StoredEvent& event : events) {
        // One prepared statement serves all events and has to be reset before it takes new values.
        insert.reset();
        insert.bind(1, event.at).bind(2, event.kind);
        // An event without a line is stored as NULL, since 0 is the first line and a negative
        // number would look like a value. A missing value or bound is NULL for the same reason: 0
        // is a possible reading.
        if (event.line >= 0)
            insert.bind(3, qint64(event.line));
        else
            insert.bindNull(3);
        insert.bind(4, event.host).bind(5, event.name).bind(6, qint64(event.sensor)).bind(7, event.level);
        if (event.value)
            insert.bind(8, *event.value);
        else
            insert.bindNull(8);
        if (event.bound)
            insert.bind(9, *event.bound);
        else
            insert.bindNull(9);
        insert.bind(10, event.who).bind(11, event.text);
        if (auto error = insert.run()) {
            db_.execute("ROLLBACK");
            return FailureFrom(*error);
        }
    }
    if (auto error = db_.execute("COMMIT")) {
        db_.execute("ROLLBACK");
        return FailureFrom(*error);
    }
    return std::nullopt;
}
