#include "storage/measurement_db.h"

#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

namespace {

// The most rows of each kind whose ids are kept at hand; more are looked up
// again. Twenty devices of six sensors need a few hundred.
constexpr qsizetype MaxKnownRows = 4096;

// Version 1: devices, what they answered with, sensors, polls, turns and
// raw readings. Times are whole seconds since the epoch, UTC.
constexpr const char* SchemaVersion1 = R"sql(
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
CREATE TABLE turn(
  id INTEGER PRIMARY KEY,
  poll_id INTEGER NOT NULL REFERENCES poll(id),
  device_id INTEGER NOT NULL REFERENCES device(id),
  at INTEGER NOT NULL,
  line INTEGER NOT NULL,
  outcome INTEGER NOT NULL,
  identity_id INTEGER REFERENCES identity(id),
  error TEXT);
CREATE INDEX turn_by_device ON turn(device_id, at);
CREATE TABLE reading(
  turn_id INTEGER NOT NULL REFERENCES turn(id),
  sensor_id INTEGER NOT NULL REFERENCES sensor(id),
  value REAL,
  PRIMARY KEY(turn_id, sensor_id)) WITHOUT ROWID;
CREATE TABLE outcome(code INTEGER PRIMARY KEY, meaning TEXT NOT NULL);
INSERT INTO outcome VALUES(0, 'answered'), (1, 'silent'), (2, 'error');
INSERT INTO schema_version VALUES(1);
)sql";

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

constexpr const char* SumIntoInterval = R"sql(
INSERT INTO aggregate(sensor_id, start, seconds, count, total, minimum, maximum)
VALUES(?1, ?2, ?3, 1, ?4, ?4, ?4)
ON CONFLICT(sensor_id, start) DO UPDATE SET
  count = count + 1, total = total + excluded.total,
  minimum = min(minimum, excluded.minimum), maximum = max(maximum, excluded.maximum)
)sql";

} // namespace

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

MeasurementDb::MeasurementDb(QByteArray file, int aggregateSeconds, int busyTimeoutMs)
    : file_(std::move(file)), aggregateSeconds_(aggregateSeconds), busyTimeoutMs_(busyTimeoutMs)
{
}

StoreFailure MeasurementDb::Failure() const
{
    return FailureFrom(db_.LastError());
}

void MeasurementDb::Close()
{
    db_.Close();
    ForgetIds();
}

void MeasurementDb::ForgetIds()
{
    devices_.clear();
    identities_.clear();
    sensors_.clear();
}

std::optional<StoreFailure> MeasurementDb::Open()
{
    Close();
    if (const std::optional<SqliteError> error = db_.Open(file_, false, busyTimeoutMs_))
        return FailureFrom(*error);
    // A file of a newer version, or no database at all, is left as it is:
    // its version is read before anything is written.
    if (std::optional<StoreFailure> failure = CheckVersion()) {
        Close();
        return failure;
    }
    // WAL: readers (the chart, an export, a database browser) never stop
    // the writer; a killed writer leaves the last whole transaction.
    // NORMAL synchronisation in WAL loses nothing when the program dies,
    // only the last moments at a power cut.
    std::optional<StoreFailure> failure;
    if (std::optional<SqliteError> error = db_.Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"))
        failure = FailureFrom(*error);
    else
        failure = Migrate();
    if (failure)
        Close();
    return failure;
}

std::optional<StoreFailure> MeasurementDb::CheckVersion()
{
    SqliteStatement tables(db_, "SELECT count(*), count(CASE WHEN name = 'schema_version' THEN 1 END) "
                                "FROM sqlite_schema");
    if (!tables.Step())
        return Failure();
    if (tables.Integer(1) == 0) {
        foundVersion_ = 0;
        if (tables.Integer(0) != 0)
            return StoreFailure{StoreFailure::Kind::NotDatabase, QStringLiteral("no schema_version table")};
        return std::nullopt;
    }
    const std::optional<qint64> version = db_.QueryInteger("SELECT max(version) FROM schema_version");
    if (!version)
        return Failure();
    foundVersion_ = int(*version);
    if (foundVersion_ > CurrentSchemaVersion)
        return StoreFailure{StoreFailure::Kind::NewerSchema, QStringLiteral("schema version %1").arg(foundVersion_)};
    return std::nullopt;
}

std::optional<StoreFailure> MeasurementDb::Migrate()
{
    if (auto error = db_.Execute("BEGIN IMMEDIATE"))
        return FailureFrom(*error);
    const auto rollback = [this](StoreFailure failure) {
        db_.Execute("ROLLBACK");
        return failure;
    };
    // Read again inside the transaction: another copy may have migrated it.
    if (std::optional<StoreFailure> failure = CheckVersion())
        return rollback(*failure);
    if (foundVersion_ == CurrentSchemaVersion) {
        db_.Execute("COMMIT");
        return std::nullopt;
    }
    if (foundVersion_ < 1) {
        if (auto error = db_.Execute(SchemaVersion1))
            return rollback(FailureFrom(*error));
    }
    if (foundVersion_ < 2) {
        if (auto error = db_.Execute(SchemaVersion2))
            return rollback(FailureFrom(*error));
        // The readings kept so far are summed into their intervals.
        SqliteStatement fill(db_, R"sql(
INSERT INTO aggregate(sensor_id, start, seconds, count, total, minimum, maximum)
SELECT r.sensor_id, t.at - (t.at % ?1), ?1, count(r.value), sum(r.value), min(r.value), max(r.value)
FROM reading r JOIN turn t ON t.id = r.turn_id
WHERE r.value IS NOT NULL
GROUP BY r.sensor_id, t.at - (t.at % ?1))sql");
        fill.Bind(1, qint64(aggregateSeconds_));
        if (auto error = fill.Run())
            return rollback(FailureFrom(*error));
    }
    if (foundVersion_ < 3) {
        if (auto error = db_.Execute(SchemaVersion3))
            return rollback(FailureFrom(*error));
    }
    SqliteStatement version(db_, "UPDATE schema_version SET version = ?1");
    version.Bind(1, qint64(CurrentSchemaVersion));
    if (auto error = version.Run())
        return rollback(FailureFrom(*error));
    if (auto error = db_.Execute("COMMIT"))
        return rollback(FailureFrom(*error));
    return std::nullopt;
}

std::optional<qint64> MeasurementDb::RowId(QHash<QString, qint64>& known, const char* table,
                                           const std::vector<std::pair<const char*, Field>>& columns)
{
    QString key;
    for (const auto& column : columns)
        key += std::visit([](const auto& v) { return QVariant(v).toString(); }, column.second) + QChar(0);
    if (const auto found = known.constFind(key); found != known.constEnd())
        return *found;
    QStringList names;
    QStringList matches;
    QStringList places;
    for (const auto& column : columns) {
        const QString name = QString::fromLatin1(column.first);
        const QString place = QStringLiteral("?%1").arg(names.size() + 1);
        names << name;
        matches << name + QStringLiteral(" = ") + place;
        places << place;
    }
    auto bindAll = [&](SqliteStatement& statement) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            std::visit([&](const auto& v) { statement.Bind(int(i) + 1, v); }, columns[i].second);
    };
    const QString tableName = QString::fromLatin1(table);
    const QByteArray findSql = QStringLiteral("SELECT id FROM %1 WHERE %2").arg(tableName, matches.join(" AND ")).toUtf8();
    SqliteStatement find(db_, findSql.constData());
    bindAll(find);
    qint64 id = 0;
    if (find.Step()) {
        id = find.Integer(0);
    } else {
        if (find.Failed())
            return std::nullopt;
        const QByteArray insertSql =
            QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(tableName, names.join(", "), places.join(", ")).toUtf8();
        SqliteStatement insert(db_, insertSql.constData());
        bindAll(insert);
        if (insert.Run())
            return std::nullopt;
        id = db_.LastInsertId();
    }
    // A cache of rows, not their record: a device that names itself anew
    // at every poll must not grow it for the whole run.
    if (known.size() >= MaxKnownRows)
        known.clear();
    known.insert(key, id);
    return id;
}

std::optional<qint64> MeasurementDb::DeviceId(const StoredTurn& turn)
{
    return RowId(devices_, "device", {{"host", turn.host}, {"port", turn.port}, {"community_tag", turn.communityTag}});
}

std::optional<qint64> MeasurementDb::IdentityId(const StoredTurn& turn)
{
    return RowId(identities_, "identity",
                 {{"name", turn.name}, {"model", turn.model}, {"generation", turn.generation}});
}

std::optional<qint64> MeasurementDb::SensorId(qint64 device, const StoredReading& reading)
{
    const QString unit = reading.humidity ? QStringLiteral("%") : QStringLiteral("C");
    return RowId(sensors_, "sensor",
                 {{"device_id", device}, {"number", qint64(reading.sensor)}, {"unit", unit}, {"name", reading.name}});
}

std::optional<StoreFailure> MeasurementDb::WriteTurn(qint64 poll, const StoredTurn& turn)
{
    const std::optional<qint64> device = DeviceId(turn);
    if (!device)
        return Failure();
    std::optional<qint64> identity;
    if (turn.outcome != TurnOutcome::Silent || !turn.name.isEmpty()) {
        identity = IdentityId(turn);
        if (!identity)
            return Failure();
    }
    SqliteStatement insert(db_, "INSERT INTO turn(poll_id, device_id, at, line, outcome, identity_id, error) "
                                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.Bind(1, poll).Bind(2, *device).Bind(3, turn.at).Bind(4, qint64(turn.line)).Bind(5, qint64(turn.outcome));
    if (identity)
        insert.Bind(6, *identity);
    if (turn.outcome == TurnOutcome::Error)
        insert.Bind(7, turn.error);
    if (auto error = insert.Run())
        return FailureFrom(*error);
    const qint64 turnId = db_.LastInsertId();

    SqliteStatement reading(db_, "INSERT INTO reading(turn_id, sensor_id, value) VALUES(?1, ?2, ?3)");
    SqliteStatement sum(db_, SumIntoInterval);
    const qint64 start = turn.at - turn.at % aggregateSeconds_ - (turn.at % aggregateSeconds_ < 0 ? aggregateSeconds_ : 0);
    for (const StoredReading& value : turn.readings) {
        const std::optional<qint64> sensor = SensorId(*device, value);
        if (!sensor)
            return Failure();
        reading.Reset();
        reading.Bind(1, turnId).Bind(2, *sensor).Bind(3, value.value);
        if (auto error = reading.Run())
            return FailureFrom(*error);
        if (!value.value)
            continue;
        sum.Reset();
        sum.Bind(1, *sensor).Bind(2, start).Bind(3, qint64(aggregateSeconds_)).Bind(4, *value.value);
        if (auto error = sum.Run())
            return FailureFrom(*error);
    }
    return std::nullopt;
}

std::optional<StoreFailure> MeasurementDb::Write(const StoredPoll& poll)
{
    if (!db_.IsOpen())
        if (std::optional<StoreFailure> failure = Open())
            return failure;
    // Inside a transaction of the caller's (a generator of test data), the
    // poll is a savepoint of it.
    const bool nested = sqlite3_get_autocommit(db_.Handle()) == 0;
    if (auto error = db_.Execute(nested ? "SAVEPOINT poll" : "BEGIN IMMEDIATE"))
        return FailureFrom(*error);
    const auto rollback = [this, nested](StoreFailure failure) {
        db_.Execute(nested ? "ROLLBACK TO poll; RELEASE poll" : "ROLLBACK");
        // Ids made in the transaction are gone with it.
        ForgetIds();
        return failure;
    };
    SqliteStatement insert(db_, "INSERT INTO poll(at, period, turns) VALUES(?1, ?2, ?3)");
    insert.Bind(1, poll.at).Bind(2, qint64(poll.periodSeconds)).Bind(3, qint64(poll.turns.size()));
    if (auto error = insert.Run())
        return rollback(FailureFrom(*error));
    const qint64 pollId = db_.LastInsertId();
    for (const StoredTurn& turn : poll.turns)
        if (std::optional<StoreFailure> failure = WriteTurn(pollId, turn))
            return rollback(*failure);
    if (auto error = db_.Execute(nested ? "RELEASE poll" : "COMMIT"))
        return rollback(FailureFrom(*error));
    return std::nullopt;
}

std::optional<StoreFailure> MeasurementDb::RemoveRawBefore(qint64 cutoff, int maxPolls, int* removed)
{
    if (removed)
        *removed = 0;
    if (!db_.IsOpen())
        if (std::optional<StoreFailure> failure = Open())
            return failure;
    // The oldest polls up to the first one at or after the cutoff: a poll
    // dated later by a clock set back is never taken for an old one.
    SqliteStatement last(db_, R"sql(
SELECT max(id) FROM (SELECT id FROM poll
  WHERE id < coalesce((SELECT min(id) FROM poll WHERE at >= ?1), (SELECT max(id) + 1 FROM poll))
  ORDER BY id LIMIT ?2))sql");
    last.Bind(1, cutoff).Bind(2, qint64(maxPolls));
    if (!last.Step())
        return last.Failed() ? std::optional(Failure()) : std::nullopt;
    if (last.IsNull(0))
        return std::nullopt;
    const qint64 lastPoll = last.Integer(0);
    if (auto error = db_.Execute("BEGIN IMMEDIATE"))
        return FailureFrom(*error);
    const auto rollback = [this](StoreFailure failure) {
        db_.Execute("ROLLBACK");
        return failure;
    };
    // Turns are numbered in the order their polls were written: the old
    // ones are those before the first turn of a newer poll, found by
    // reading only the turns that go.
    SqliteStatement firstKept(db_, "SELECT coalesce((SELECT id FROM turn WHERE poll_id > ?1 ORDER BY id LIMIT 1), "
                                   "(SELECT max(id) + 1 FROM turn), 0)");
    firstKept.Bind(1, lastPoll);
    if (!firstKept.Step())
        return rollback(Failure());
    const qint64 turnLimit = firstKept.Integer(0);
    SqliteStatement readings(db_, "DELETE FROM reading WHERE turn_id < ?1");
    readings.Bind(1, turnLimit);
    if (auto error = readings.Run())
        return rollback(FailureFrom(*error));
    SqliteStatement turns(db_, "DELETE FROM turn WHERE id < ?1");
    turns.Bind(1, turnLimit);
    if (auto error = turns.Run())
        return rollback(FailureFrom(*error));
    // Events are kept as long as the raw readings around them.
    SqliteStatement events(db_, "DELETE FROM event WHERE at < ?1");
    events.Bind(1, cutoff);
    if (auto error = events.Run())
        return rollback(FailureFrom(*error));
    SqliteStatement polls(db_, "DELETE FROM poll WHERE id <= ?1");
    polls.Bind(1, lastPoll);
    if (auto error = polls.Run())
        return rollback(FailureFrom(*error));
    const int count = sqlite3_changes(db_.Handle());
    if (auto error = db_.Execute("COMMIT"))
        return rollback(FailureFrom(*error));
    if (removed)
        *removed = count;
    return std::nullopt;
}

std::optional<StoreFailure> MeasurementDb::WriteEvents(const std::vector<StoredEvent>& events)
{
    if (!db_.IsOpen()) {
        if (std::optional<StoreFailure> failure = Open())
            return failure;
    }
    if (auto error = db_.Execute("BEGIN IMMEDIATE"))
        return FailureFrom(*error);
    SqliteStatement insert(db_, "INSERT INTO event(at, kind, line, host, name, sensor, level, value, bound, who, text) "
                                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    for (const StoredEvent& event : events) {
        insert.Reset();
        insert.Bind(1, event.at).Bind(2, event.kind);
        if (event.line >= 0)
            insert.Bind(3, qint64(event.line));
        else
            insert.BindNull(3);
        insert.Bind(4, event.host).Bind(5, event.name).Bind(6, qint64(event.sensor)).Bind(7, event.level);
        if (event.value)
            insert.Bind(8, *event.value);
        else
            insert.BindNull(8);
        if (event.bound)
            insert.Bind(9, *event.bound);
        else
            insert.BindNull(9);
        insert.Bind(10, event.who).Bind(11, event.text);
        if (auto error = insert.Run()) {
            db_.Execute("ROLLBACK");
            return FailureFrom(*error);
        }
    }
    if (auto error = db_.Execute("COMMIT")) {
        db_.Execute("ROLLBACK");
        return FailureFrom(*error);
    }
    return std::nullopt;
}
