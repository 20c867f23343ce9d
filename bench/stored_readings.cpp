#include "bench/stored_readings.h"

#include "storage/sqlite_connection.h"
#include "storage/turn_record.h"

#include <QFileInfo>

#include <cmath>

QString BenchHost(int line)
{
    return QStringLiteral("10.0.3.%1").arg(line + 1);
}

namespace {

StoredTurn SixSensorTurn(qint64 at, int line)
{
    StoredTurn turn;
    turn.at = at;
    turn.line = line;
    turn.host = BenchHost(line);
    turn.port = QStringLiteral("161");
    turn.communityTag = CommunityTag(BenchCommunity);
    turn.outcome = TurnOutcome::Answered;
    turn.name = QStringLiteral("Szerverterem %1").arg(line + 1);
    turn.model = QStringLiteral("Dravon5-6");
    turn.generation = QStringLiteral("new");
    for (int sensor = 1; sensor <= 6; ++sensor) {
        // Tenths, as the devices send them, wandering over the day.
        const double value =
            std::round((20.0 + sensor + 3.0 * std::sin(double(at % Day) / Day * 6.283 + line)) * 10.0) / 10.0;
        turn.readings.push_back({sensor, false, QStringLiteral("Érzékelő %1").arg(sensor), value});
    }
    return turn;
}

} // namespace

StoredPoll Poll(qint64 at, int devices, int period)
{
    StoredPoll poll{at, period, {}};
    for (int line = 0; line < devices; ++line)
        poll.turns.push_back(SixSensorTurn(at, line));
    return poll;
}

qint64 FileBytes(const QString& file)
{
    return QFileInfo(file).size() + QFileInfo(file + "-wal").size();
}

qint64 RawDays(const QString& file, int days, int period, int devices)
{
    MeasurementDb db(file.toUtf8(), 900);
    if (db.Open())
        return -1;
    for (int day = 0; day < days; ++day) {
        db.Connection().Execute("BEGIN");
        for (qint64 at = Start + day * Day; at < Start + (day + 1) * Day; at += period)
            db.Write(Poll(at, devices, period));
        db.Connection().Execute("COMMIT");
    }
    db.Connection().Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    db.Close();
    return FileBytes(file);
}

void AddIntervals(const QString& file, qint64 from, qint64 to)
{
    SqliteConnection db;
    db.Open(file.toUtf8(), false, 5000);
    SqliteStatement fill(db, R"sql(
WITH RECURSIVE t(start) AS (SELECT ?1 UNION ALL SELECT start + 900 FROM t WHERE start + 900 < ?2)
INSERT OR IGNORE INTO aggregate(sensor_id, start, seconds, count, total, minimum, maximum)
SELECT s.id, t.start, 900, 90, 90 * (20 + s.number), 19 + s.number, 21 + s.number
FROM t, sensor s WHERE s.device_id = 1)sql");
    fill.Bind(1, from).Bind(2, to);
    fill.Run();
    db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

