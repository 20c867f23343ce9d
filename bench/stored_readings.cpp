/*
 * Builds benchmark databases from computed readings, so the same arguments give the same values on
 * each run. Poll puts together one turn per device and RawDays writes such polls through
 * MeasurementDb, while AddIntervals goes to the tables itself with SQL. AddIntervals takes the
 * shape and the sensors' bases from samples already stored, so the file needs its raw days first.
 */
#include "bench/stored_readings.h"

#include "storage/sqlite_connection.h"
#include "storage/turn_record.h"

#include <QFileInfo>

#include <cmath>
#include <utility>
#include <vector>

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
    // SQLite keeps committed pages in the -wal file until a checkpoint. QFileInfo gives 0 for a
    // file that does not exist.
    return QFileInfo(file).size() + QFileInfo(file + "-wal").size();
}

qint64 RawDays(const QString& file, int days, int period, int devices)
{
    MeasurementDb db(file.toUtf8(), 900);
    if (db.open())
        return -1;
    for (int day = 0; day < days; ++day) {
        db.connection().execute("BEGIN");
        // The period must be above zero or this never ends; at 60 seconds a transaction holds 1440
        // polls.
        for (qint64 at = Start + day * Day; at < Start + (day + 1) * Day; at += period)
            db.write(Poll(at, devices, period));
        db.connection().execute("COMMIT");
    }
    db.connection().execute("PRAGMA wal_checkpoint(TRUNCATE)");
    db.close();
    return FileBytes(file);
}

void AddIntervals(const QString& file, qint64 from, qint64 to)
{
    SqliteConnection db;
    db.open(file.toUtf8(), false, 5000);
    // The first device's last shape: its six sensors and their bases.
    SqliteStatement shape(db, "SELECT ss.shape_id, ss.slot, ss.base, s.number FROM shape_sensor ss "
                              "JOIN sensor s ON s.id = ss.sensor_id WHERE ss.shape_id = "
                              "(SELECT shape_id FROM sample WHERE id < 2 << 36 ORDER BY id DESC LIMIT 1) ORDER BY ss.slot");
    qint64 shapeId = 0;
    std::vector<std::pair<qint64, qint64>> sensors;   // base, number
    while (shape.step()) {
        shapeId = shape.integer(0);
        sensors.emplace_back(shape.integer(2), shape.integer(3));
    }
    QByteArray sql = "INSERT OR IGNORE INTO summary(device_id, start, shape_id, seconds";
    QByteArray places = "?1, ?2, ?3, ?4";
    for (std::size_t slot = 1; slot <= sensors.size(); ++slot) {
        const QByteArray n = QByteArray::number(qulonglong(slot));
        sql += ", c" + n + ", t" + n + ", lo" + n + ", hi" + n;
        // Four parameters a slot follow the four fixed ones: slot 1 takes ?5 to ?8 and slot 2 ?9
        // to ?12, the order in which `column` advances below.
        for (int i = 0; i < 4; ++i)
            places += ", ?" + QByteArray::number(qulonglong(4 + (slot - 1) * 4 + std::size_t(i) + 1));
    }
    const QByteArray insert = sql + ") VALUES(" + places + ")";
    SqliteStatement fill(db, insert.constData());
    db.execute("BEGIN");
    for (qint64 start = from; start < to; start += 900) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        fill.reset();
        fill.bind(1, qint64(1)).bind(2, start).bind(3, shapeId).bind(4, qint64(900));
        int column = 5;
        for (const auto& [base, number] : sensors) {
            // 90 readings about 20 + number degrees, a degree either way.
            const qint64 mean = 200 + 10 * number;
            // Tenths of a degree relative to the base: sensor 3 has the mean 230, so a base of 225
            // gives the sum 90 * 5 = 450, the low -5 and the high 15.
            fill.bind(column, qint64(90)).bind(column + 1, 90 * (mean - base)).bind(column + 2, mean - 10 - base)
                .bind(column + 3, mean + 10 - base);
            column += 4;
        }
        fill.run();
    }
    db.execute("COMMIT");
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}
