// The measurement database's costs: writing one poll of 20 six-sensor
// devices (wall and CPU on the writing thread), the chart's range query of
// one six-sensor device for a day, 30 days and a year at a 10-second
// period, and the database's size per device-year at 10 s and 60 s.
//
//   store_bench [folder]     (default: a temporary folder, removed after)
#include "bench/bench_stats.h"
#include "bench/stored_readings.h"
#include "storage/measurement_db.h"
#include "storage/measurement_reader.h"
#include "storage/store_settings.h"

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
        db.open();
        std::vector<double> wall;
        std::vector<double> cpu;
        for (int poll = 0; poll < 300; ++poll) {
            const StoredPoll stored = Poll(Start + poll * 10, 20, 10);
            const double cpuBefore = CpuMs();
            wall.push_back(TimeMs([&] { db.write(stored); }));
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
        std::printf("20 six-sensor devices at 10 s: a raw day %.2f MB, %.2f bytes per stored reading; a year "
                    "(%d raw days, 15-minute intervals) about %.0f MB\n",
                    double(day) / 1e6, double(day) / (8640.0 * 120.0), StoreSettings().rawDays,
                    (StoreSettings().rawDays * double(day) + 20.0 * double(intervals)) / 1e6);
        // The documentation's sqlite3 queries on that day of 20 devices.
        SqliteConnection db;
        db.open(twenty.toUtf8(), true, 1000);
        const char* const queries[] = {
            "SELECT d.host, s.number, s.name, r.value, datetime(t.at, 'unixepoch', 'localtime') AS time FROM device d "
            "JOIN turn t ON t.id = (SELECT id FROM turn WHERE device_id = d.id AND outcome = 0 ORDER BY at DESC LIMIT 1) "
            "JOIN reading r ON r.turn_id = t.id JOIN sensor s ON s.id = r.sensor_id ORDER BY d.host, s.number",
            "SELECT d.host, s.number, s.name, min(a.minimum), max(a.maximum), round(sum(a.total) / sum(a.count), 2) "
            "FROM aggregate a JOIN sensor s ON s.id = a.sensor_id JOIN device d ON d.id = s.device_id "
            "WHERE a.start >= 1767225600 AND a.start < 1767312000 GROUP BY d.id, s.number ORDER BY d.host, s.number",
            "SELECT d.host, count(*) FROM turn t JOIN device d ON d.id = t.device_id "
            "WHERE t.outcome = 0 AND t.at >= 1767225600 + 43200 GROUP BY d.id"};
        const char* const names[] = {"last readings", "a day's minimum and maximum", "turns of half a day"};
        for (int q = 0; q < 3; ++q) {
            std::size_t rows = 0;
            const double ms = TimeMs([&] {
                SqliteStatement query(db, queries[q]);
                while (query.step())
                    ++rows;
            });
            std::printf("documented sqlite3 query on a day of 20 devices, %s: %.1f ms, %zu rows\n", names[q], ms, rows);
        }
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
            reader.open();
            std::vector<double> times;
            std::vector<double> cpu;
            std::size_t points = 0;
            for (int round = 0; round < 7; ++round) {
                const double cpuBefore = CpuMs();
                times.push_back(TimeMs([&] {
                    points = 0;
                    for (const RangeLine& line : reader.lines(1, end - range.span, end, 1000))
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
