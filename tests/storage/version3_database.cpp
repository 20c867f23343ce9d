/*
 * Fills a database of the version 3 layout straight through SQL, without the current writer.
 * WriteVersion3 creates the tables, then walks polls, turns and readings in that order, since a
 * row needs the id of the one above it. Devices, identities and sensors are shared between turns:
 * IdOf looks in a map first and FindOrAdd asks the database only for what the map lacks. Every
 * reading with a value also goes into its sensor's interval, so raw rows and sums agree.
 */
#include "tests/storage/version3_database.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

qint64 FindOrAdd(SqliteConnection& db, const char* find, const char* insert, const QStringList& texts, qint64 first);

// Can be run on a file that already has these tables: nothing is created twice, the outcome codes
// are ignored when present, and the version row goes in only while schema_version is empty.
constexpr const char* Version3 = R"sql(
CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS device(id INTEGER PRIMARY KEY, host TEXT NOT NULL, port TEXT NOT NULL,
  community_tag TEXT NOT NULL, UNIQUE(host, port, community_tag));
CREATE TABLE IF NOT EXISTS identity(id INTEGER PRIMARY KEY, name TEXT NOT NULL, model TEXT NOT NULL,
  generation TEXT NOT NULL, UNIQUE(name, model, generation));
CREATE TABLE IF NOT EXISTS sensor(id INTEGER PRIMARY KEY, device_id INTEGER NOT NULL REFERENCES device(id),
  number INTEGER NOT NULL, unit TEXT NOT NULL, name TEXT NOT NULL, UNIQUE(device_id, number, unit, name));
CREATE TABLE IF NOT EXISTS poll(id INTEGER PRIMARY KEY, at INTEGER NOT NULL, period INTEGER NOT NULL,
  turns INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS poll_by_time ON poll(at);
CREATE TABLE IF NOT EXISTS turn(id INTEGER PRIMARY KEY, poll_id INTEGER NOT NULL REFERENCES poll(id),
  device_id INTEGER NOT NULL REFERENCES device(id), at INTEGER NOT NULL, line INTEGER NOT NULL,
  outcome INTEGER NOT NULL, identity_id INTEGER REFERENCES identity(id), error TEXT);
CREATE INDEX IF NOT EXISTS turn_by_device ON turn(device_id, at);
CREATE TABLE IF NOT EXISTS reading(turn_id INTEGER NOT NULL REFERENCES turn(id),
  sensor_id INTEGER NOT NULL REFERENCES sensor(id), value REAL, PRIMARY KEY(turn_id, sensor_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS outcome(code INTEGER PRIMARY KEY, meaning TEXT NOT NULL);
INSERT OR IGNORE INTO outcome VALUES(0, 'answered'), (1, 'silent'), (2, 'error');
CREATE TABLE IF NOT EXISTS aggregate(sensor_id INTEGER NOT NULL REFERENCES sensor(id), start INTEGER NOT NULL,
  seconds INTEGER NOT NULL, count INTEGER NOT NULL, total REAL NOT NULL, minimum REAL NOT NULL,
  maximum REAL NOT NULL, PRIMARY KEY(sensor_id, start)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS event(id INTEGER PRIMARY KEY, at INTEGER NOT NULL, kind TEXT NOT NULL, line INTEGER,
  host TEXT NOT NULL DEFAULT '', name TEXT NOT NULL DEFAULT '', sensor INTEGER NOT NULL DEFAULT 0,
  level TEXT NOT NULL DEFAULT '', value REAL, bound REAL, who TEXT NOT NULL DEFAULT '', text TEXT NOT NULL DEFAULT '');
CREATE INDEX IF NOT EXISTS event_by_time ON event(at);
INSERT INTO schema_version SELECT 3 WHERE NOT EXISTS (SELECT 1 FROM schema_version);
)sql";

// The id of the row with these texts, inserted when there is none; the
// ids found are kept at hand in known.
qint64 IdOf(SqliteConnection& db, QHash<QString, qint64>& known, const char* find, const char* insert,
            const QStringList& texts, qint64 first = -1)
{
    // The insert text keeps the tables apart and first keeps equal sensors of two devices apart.
    // The zero character between the texts keeps "ab", "c" from giving the same key as "a", "bc".
    const QString key = QString::fromLatin1(insert) + QString::number(first) + texts.join(QChar(0));
    if (const auto found = known.constFind(key); found != known.constEnd())
        return *found;
    const qint64 id = FindOrAdd(db, find, insert, texts, first);
    known.insert(key, id);
    return id;
}

// find and insert must number their parameters alike, as one bind serves both. With first at 0 or
// more it takes ?1 and the texts start at ?2; a negative first is not bound and the texts start at
// ?1.
qint64 FindOrAdd(SqliteConnection& db, const char* find, const char* insert, const QStringList& texts, qint64 first)
{
    const auto bind = [&](SqliteStatement& statement) {
        int index = 1;
        if (first >= 0)
            statement.bind(index++, first);
        for (const QString& text : texts)
            statement.bind(index++, text);
    };
    SqliteStatement query(db, find);
    bind(query);
    if (query.step())
        return query.integer(0);
    SqliteStatement add(db, insert);
    bind(add);
    EXPECT_FALSE(add.run());
    return db.lastInsertId();
}

} // namespace

// Returns void because the ASSERT macros leave by a plain return. A failure therefore ends only
// this function, before the COMMIT, and the calling test runs on unless it checks for it.
void WriteVersion3(const QString& file, const std::vector<StoredPoll>& polls, int aggregateSeconds)
{
    SqliteConnection db;
    ASSERT_FALSE(db.open(file.toUtf8(), false, 5000));
    // Has to come before BEGIN: SQLite cannot switch to WAL inside a transaction.
    ASSERT_FALSE(db.execute("PRAGMA journal_mode=WAL"));
    ASSERT_FALSE(db.execute(Version3));
    ASSERT_FALSE(db.execute("BEGIN"));
    QHash<QString, qint64> known;
    SqliteStatement poll(db, "INSERT INTO poll(at, period, turns) VALUES(?1, ?2, ?3)");
    SqliteStatement turn(db, "INSERT INTO turn(poll_id, device_id, at, line, outcome, identity_id, error) "
                             "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    SqliteStatement reading(db, "INSERT INTO reading(turn_id, sensor_id, value) VALUES(?1, ?2, ?3)");
    // The first value of an interval makes the row, and later ones are merged into it: 21 and then
    // 23 give count 2, total 44, minimum 21, maximum 23. The mean is not stored but follows from
    // total and count.
    SqliteStatement sum(db, R"sql(
INSERT INTO aggregate(sensor_id, start, seconds, count, total, minimum, maximum) VALUES(?1, ?2, ?3, 1, ?4, ?4, ?4)
ON CONFLICT(sensor_id, start) DO UPDATE SET count = count + 1, total = total + excluded.total,
  minimum = min(minimum, excluded.minimum), maximum = max(maximum, excluded.maximum))sql");
    for (const StoredPoll& stored : polls) {
        // A statement that has run must be reset before SQLite accepts new bindings.
        poll.reset();
        poll.bind(1, stored.at).bind(2, qint64(stored.periodSeconds)).bind(3, qint64(stored.turns.size()));
        ASSERT_FALSE(poll.run());
        // Taken at once, because IdOf may insert a device, identity or sensor and so change the
        // last id.
        const qint64 pollId = db.lastInsertId();
        for (const StoredTurn& t : stored.turns) {
            const qint64 device = IdOf(db, known, "SELECT id FROM device WHERE host = ?1 AND port = ?2 AND community_tag = ?3",
                                       "INSERT INTO device(host, port, community_tag) VALUES(?1, ?2, ?3)",
                                       {t.host, t.port, t.communityTag});
            turn.reset();
            turn.bind(1, pollId).bind(2, device).bind(3, t.at).bind(4, qint64(t.line)).bind(5, qint64(t.outcome));
            // A silent turn gets an identity only if it carries a name; the other outcomes look
            // one up even when the texts are empty.
            if (t.outcome != TurnOutcome::Silent || !t.name.isEmpty())
                turn.bind(6, IdOf(db, known, "SELECT id FROM identity WHERE name = ?1 AND model = ?2 AND generation = ?3",
                                  "INSERT INTO identity(name, model, generation) VALUES(?1, ?2, ?3)",
                                  {t.name, t.model, t.generation}));
            if (t.outcome == TurnOutcome::Error)
                turn.bind(7, t.error);
            ASSERT_FALSE(turn.run());
            const qint64 turnId = db.lastInsertId();
            // Rounds the turn's own time, not the poll's, down to a multiple of the interval: 1900
            // with 900 seconds gives 1900 - 100 = 1800.
            const qint64 start = t.at - t.at % aggregateSeconds;
            for (const StoredReading& r : t.readings) {
                // The name and unit are part of the key, so a renamed sensor gets a new row and
                // its own intervals. The number is bound as text, which the column's INTEGER
                // affinity turns back into a number for both the search and the insert.
                const qint64 sensor =
                    IdOf(db, known, "SELECT id FROM sensor WHERE device_id = ?1 AND number = ?2 AND unit = ?3 AND name = ?4",
                         "INSERT INTO sensor(device_id, number, unit, name) VALUES(?1, ?2, ?3, ?4)",
                         {QString::number(r.sensor), r.humidity ? QStringLiteral("%") : QStringLiteral("C"), r.name},
                         device);
                reading.reset();
                reading.bind(1, turnId).bind(2, sensor).bind(3, r.value);
                ASSERT_FALSE(reading.run());
                // A missing value keeps its reading row but is not counted; an interval with no
                // values at all gets no aggregate row.
                if (!r.value)
                    continue;
                sum.reset();
                sum.bind(1, sensor).bind(2, start).bind(3, qint64(aggregateSeconds)).bind(4, *r.value);
                ASSERT_FALSE(sum.run());
            }
        }
    }
    ASSERT_FALSE(db.execute("COMMIT"));
}
