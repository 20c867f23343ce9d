// The measurement database's costs: writing one poll of 20 six-sensor
// devices (wall and CPU on the writing thread), the chart's range query of
// one six-sensor device for a day, 30 days and a year at a 10-second
// period, and the database's size per device-year at 10 s and 60 s.
//
//   store_bench [folder]     (default: a temporary folder, removed after)
#include "bench/bench_stats.h"
#include "storage/measurement_db.h"
#include "storage/measurement_reader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {

double CpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

constexpr qint64 Day = 86400;
constexpr qint64 Start = 1'767'225'600;   // 2026-01-01 00:00 UTC

StoredTurn SixSensorTurn(qint64 at, int line)
{
    StoredTurn turn;
    turn.at = at;
    turn.line = line;
    turn.host = QStringLiteral("10.0.3.%1").arg(line + 1);
    turn.port = QStringLiteral("161");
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

// One device's raw readings for `days` days at the period, written a day's
// polls per transaction; the file's size once checkpointed.
qint64 RawDays(const QString& file, int days, int period, int devices = 1)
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

// A year of 15-minute intervals of one six-sensor device, as the readings
// before the raw days leave them.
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();

    // Writing: 300 polls of 20 six-sensor devices, one transaction each.
    {
        const QString file = folder + "/write.sqlite";
        MeasurementDb db(file.toUtf8(), 900);
        db.Open();
        std::vector<double> wall;
        std::vector<double> cpu;
        for (int poll = 0; poll < 300; ++poll) {
            const StoredPoll stored = Poll(Start + poll * 10, 20, 10);
            const double cpuBefore = CpuMs();
            wall.push_back(TimeMs([&] { db.Write(stored); }));
            cpu.push_back(CpuMs() - cpuBefore);
        }
        std::printf("write one poll of 20 six-sensor devices: wall median %.2f ms, p95 %.2f ms; "
                    "CPU median %.2f ms\n",
                    Percentile(wall, 0.5), Percentile(wall, 0.95), Percentile(cpu, 0.5));
    }

    // Size per device-year: 31 raw days, then a year of intervals. A
    // folder that holds them from an earlier run is measured again only.
    qint64 raw10 = 0;
    for (const int period : {10, 60}) {
        if (QFileInfo::exists(folder + QStringLiteral("/size%1.sqlite").arg(period)))
            continue;
        const QString file = folder + QStringLiteral("/size%1.sqlite").arg(period);
        const qint64 raw = RawDays(file, 31, period);
        AddIntervals(file, Start - 334 * Day, Start);
        const qint64 year = FileBytes(file);
        if (period == 10)
            raw10 = raw;
        std::printf("one six-sensor device alone at %d s: 31 raw days %.1f MB; with a year of 15-minute intervals "
                    "%.1f MB per device-year\n",
                    period, double(raw) / 1e6, double(year) / 1e6);
    }
    // Twenty devices share their polls: a day of theirs at 10 s, as the
    // 31 raw days of a year hold it, and the year's intervals beside.
    const QString twenty = folder + "/twenty.sqlite";
    if (!QFileInfo::exists(twenty)) {
        const qint64 day = RawDays(twenty, 1, 10, 20);
        const qint64 intervals = FileBytes(folder + "/size10.sqlite") - raw10;
        std::printf("20 six-sensor devices at 10 s: a raw day %.1f MB; a year (31 raw days, 15-minute intervals) "
                    "about %.0f MB\n",
                    double(day) / 1e6, (31.0 * double(day) + 20.0 * double(intervals)) / 1e6);
    }

    // Range queries of the 10-second database: its last day, 30 days (raw
    // readings) and the year (intervals), 1000 columns as a wide chart.
    {
        const QString file = folder + "/size10.sqlite";
        const qint64 end = Start + 31 * Day;
        struct Range {
            const char* name;
            qint64 span;
        };
        for (const Range range : {Range{"1 day", Day}, Range{"30 days", 30 * Day}, Range{"1 year", 365 * Day}}) {
            MeasurementReader reader(file.toUtf8());
            reader.Open();
            std::vector<double> times;
            std::vector<double> cpu;
            std::size_t points = 0;
            for (int round = 0; round < 7; ++round) {
                const double cpuBefore = CpuMs();
                times.push_back(TimeMs([&] {
                    points = 0;
                    for (const RangeLine& line : reader.Lines(1, end - range.span, end, 1000))
                        points += line.points.size();
                }));
                cpu.push_back(CpuMs() - cpuBefore);
            }
            std::printf("range query of one six-sensor device, %s at 10 s: wall median %.1f ms, CPU median %.1f ms, "
                        "%zu points\n",
                        range.name, Percentile(times, 0.5), Percentile(cpu, 0.5), points);
        }
    }
    return 0;
}
