// A version 3 database of a month moved into the compact rows: every turn,
// reading and interval reads back the same through the views, the file
// passes its integrity check, and a migration killed part way is finished
// by the next run with nothing lost.
#include "storage/measurement_db.h"
#include "tests/storage/store_fixture.h"
#include "tests/storage/version3_database.h"

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 MonthStart = 1'764'547'200;   // 2025-12-01 00:00 UTC
constexpr int Period = 600;
constexpr int Polls = 30 * 86400 / Period;
// Steps small enough for the month to take several of each.
constexpr qint64 TurnsPerStep = 4000;
constexpr qint64 IntervalsPerStep = 4000;

// Four devices: a six-sensor one, a humidity one, a two-sensor one that
// is sometimes silent or in error and renames a sensor half way, and the
// six-sensor one listed a second time. Values drift in tenths; some are
// missing, some are hundredths, one is far out of range.
StoredPoll MonthPoll(int index)
{
    const qint64 at = MonthStart + qint64(index) * Period;
    StoredPoll poll{at + 2, Period, {}};
    const auto drift = [&](int device, int sensor) {
        return double((index * 7 + device * 31 + sensor * 13) % 61 - 30 + 200 + sensor * 10) / 10.0;
    };
    StoredTurn six = AnsweredTurn(at, 0, QStringLiteral("10.0.5.1"), drift(0, 1), drift(0, 2), QStringLiteral("Hat"));
    six.model = QStringLiteral("Dravon5-6");
    for (int sensor = 3; sensor <= 6; ++sensor) {
        std::optional<double> value = drift(0, sensor);
        if (index % 97 == sensor)
            value = std::nullopt;
        else if (index % 89 == sensor)
            value = *value + 0.05;
        else if (index == 2000 && sensor == 6)
            value = 12345.6;
        six.readings.push_back({sensor, false, QStringLiteral("S%1").arg(sensor), value});
    }
    poll.turns.push_back(six);

    StoredTurn humid = AnsweredTurn(at + 1, 1, QStringLiteral("10.0.5.2"), drift(1, 1), drift(1, 2), QStringLiteral("Pára"));
    humid.model = QStringLiteral("Dravon5-RH");
    humid.readings.push_back({3, true, QStringLiteral("Pára"), double(400 + index % 200) / 10.0});
    poll.turns.push_back(humid);

    StoredTurn two = AnsweredTurn(at + 1, 2, QStringLiteral("10.0.5.3"), drift(2, 1), -drift(2, 2),
                                  index < Polls / 2 ? QStringLiteral("Régi") : QStringLiteral("Új"));
    if (index >= Polls / 2)
        two.readings[1].name = QStringLiteral("Kint új");
    if (index % 50 == 7) {
        two.outcome = TurnOutcome::Silent;
        two.name.clear();
        two.readings.clear();
    } else if (index % 50 == 8) {
        two.outcome = TurnOutcome::Error;
        two.error = QStringLiteral("Hibás válasz: %1").arg(index);
        two.readings.clear();
    }
    poll.turns.push_back(two);

    StoredTurn again = six;
    again.line = 3;
    poll.turns.push_back(again);
    return poll;
}

// What the month holds, in the tables of version 3 or the views of
// version 4 alike; reals with all their digits.
QStringList Readings(const QString& file)
{
    return Rows(file, R"sql(
SELECT t.poll_id, t.at, t.line, d.host, s.number, s.unit, s.name,
       CASE WHEN r.value IS NULL THEN 'null' ELSE printf('%!.17g', r.value) END
FROM reading r JOIN turn t ON t.id = r.turn_id JOIN device d ON d.id = t.device_id JOIN sensor s ON s.id = r.sensor_id
ORDER BY t.poll_id, t.line, s.number, s.unit)sql");
}

QStringList Turns(const QString& file)
{
    return Rows(file, R"sql(
SELECT t.poll_id, p.at, p.period, p.turns, t.at, t.line, d.host, t.outcome, o.meaning, i.name, i.model, t.error
FROM turn t JOIN poll p ON p.id = t.poll_id JOIN device d ON d.id = t.device_id
JOIN outcome o ON o.code = t.outcome LEFT JOIN identity i ON i.id = t.identity_id
ORDER BY t.poll_id, t.line)sql");
}

QStringList Intervals(const QString& file)
{
    return Rows(file, R"sql(
SELECT s.device_id, s.number, s.unit, s.name, a.start, a.seconds, a.count, printf('%.6f', a.total),
       printf('%!.17g', a.minimum), printf('%!.17g', a.maximum)
FROM aggregate a JOIN sensor s ON s.id = a.sensor_id ORDER BY 1, 2, 3, 4, 5)sql");
}

// Migrates the file in a child, killed by a signal at the first progress
// told where the file is as `reached` wants it.
void MigrateKilledWhen(const QString& file, const std::function<bool(SqliteConnection&)>& reached)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        MeasurementDb db(file.toUtf8(), 900, 5000);
        db.setMigrationStep(TurnsPerStep, IntervalsPerStep);
        db.setMigrationProgress([&](qint64 done, qint64 total) {
            if (done >= total || !reached(db.connection()))
                return;
            const char byte = 1;
            if (::write(pipeEnds[1], &byte, 1) != 1)
                ::_exit(2);
            for (;;)
                ::pause();
        });
        db.open();
        // Finished before the step it was to be killed at.
        ::_exit(3);
    }
    ::close(pipeEnds[1]);
    char byte = 0;
    const bool stopped = ::read(pipeEnds[0], &byte, 1) == 1;
    ::close(pipeEnds[0]);
    if (stopped)
        ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(stopped) << "the migration ended before it was to be killed (status " << status << ")";
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(CompactMigration, AMonthKilledPartWayIsFinishedByTheNextRunWithEveryReadingEqual)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    std::vector<StoredPoll> polls;
    polls.reserve(Polls);
    for (int index = 0; index < Polls; ++index)
        polls.push_back(MonthPoll(index));
    WriteVersion3(file, polls);
    polls.clear();
    const QStringList readings = Readings(file);
    const QStringList turns = Turns(file);
    const QStringList intervals = Intervals(file);
    ASSERT_EQ(turns.size(), 4 * Polls);
    ASSERT_GT(readings.size(), 15 * Polls);
    ASSERT_GT(intervals.size(), 1000);

    // Killed once among the intervals and once among the turns.
    const auto count = [](SqliteConnection& db, const char* sql) { return db.queryInteger(sql).value_or(-1); };
    MigrateKilledWhen(file, [&](SqliteConnection& db) { return count(db, "SELECT count(*) FROM summary") > 0; });
    EXPECT_GT(Rows(file, "SELECT count(*) FROM aggregate").value(0).toInt(), 0);
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM sample"), QStringList{"0"});
    MigrateKilledWhen(file, [&](SqliteConnection& db) { return count(db, "SELECT count(*) FROM sample") > 0; });
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM aggregate"), QStringList{"0"});
    EXPECT_EQ(Rows(file, "SELECT version FROM schema_version"), QStringList{"3"});
    EXPECT_EQ(Rows(file, "PRAGMA integrity_check"), QStringList{"ok"});
    EXPECT_GT(Rows(file, "SELECT count(*) FROM sample").value(0).toInt(), 0);
    EXPECT_GT(Rows(file, "SELECT count(*) FROM turn").value(0).toInt(), 0);

    MeasurementDb db(file.toUtf8(), 900);
    db.setMigrationStep(TurnsPerStep, IntervalsPerStep);
    std::vector<std::pair<qint64, qint64>> told;
    db.setMigrationProgress([&](qint64 done, qint64 total) { told.emplace_back(done, total); });
    ASSERT_FALSE(db.open());
    db.close();
    EXPECT_EQ(db.foundVersion(), 3);
    ASSERT_GE(told.size(), 2u);
    for (std::size_t i = 1; i < told.size(); ++i)
        EXPECT_LE(told[i - 1].first, told[i].first);
    EXPECT_EQ(told.back().first, told.back().second);

    EXPECT_EQ(Rows(file, "SELECT version FROM schema_version"), QStringList{QString::number(CurrentSchemaVersion)});
    EXPECT_EQ(Rows(file, "PRAGMA integrity_check"), QStringList{"ok"});
    EXPECT_EQ(Rows(file, "SELECT type, name FROM sqlite_schema WHERE name IN ('turn', 'reading', 'aggregate') "
                         "ORDER BY name"),
              (QStringList{"view|aggregate", "view|reading", "view|turn"}));
    EXPECT_EQ(Readings(file), readings);
    EXPECT_EQ(Turns(file), turns);
    EXPECT_EQ(Intervals(file), intervals);

    // And the program writes on where the month ended.
    StoredPoll next = MonthPoll(Polls);
    ASSERT_FALSE(db.write(next));
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM turn").value(0).toInt(), 4 * Polls + 4);
}

} // namespace
