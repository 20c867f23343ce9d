// The chart window drawing a range from the measurement database: one
// six-sensor device polled every 10 s, its last day and 30 days from the
// raw readings and a year from the 15-minute intervals. For each range, from
// the request to the lines on the chart (the database read on the chart's
// worker thread, reduced to a minimum and maximum per pixel column, then
// laid out), and the chart painted after it.
//
//   chart_range_bench [folder] [rounds]   (default: a temporary folder, 7)
//
// A folder that already holds size10.sqlite (from store_bench, or an
// earlier run) is read as it is.
#include "bench/bench_stats.h"
#include "bench/stored_readings.h"
#include "display/chart_window.h"
#include "polling/reading_history.h"
#include "storage/database_history_source.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QXYSeries>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    const QString file = folder + "/size10.sqlite";
    if (!QFileInfo::exists(file)) {
        std::printf("writing 31 days at 10 s and a year of intervals of one device to %s...\n", qPrintable(file));
        if (RawDays(file, 31, 10) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        AddIntervals(file, Start - 334 * Day, Start);
    }

    ReadingHistory history;   // nothing of this run: every point comes from the database
    DatabaseHistorySource source(history);
    source.setAddresses({DeviceAddress{BenchHost(0).toUtf8(), BenchCommunity, "161"}});
    source.setDatabase(PathBytes(file));
    ChartWindow chart(history, source);
    chart.resize(1000, 600);
    chart.setHosts({BenchHost(0).toUtf8()});
    chart.show();
    QSignalSpy read(&chart, &ChartWindow::databaseRead);

    struct Range {
        const char* name;
        qint64 span;
    };
    const Range ranges[] = {{"1 day", Day}, {"30 days", 30 * Day}, {"1 year", 365 * Day}};
    const qint64 end = Start + 31 * Day;
    std::vector<double> drawn[3];
    std::vector<double> painted[3];
    std::size_t points[3] = {};
    // The ranges in turn, so no request repeats the one before.
    for (int round = 0; round < rounds; ++round) {
        for (int r = 0; r < 3; ++r) {
            const int before = int(read.count());
            const auto start = BenchClock::now();
            chart.showRange(end - ranges[r].span, end);
            if (!read.wait(30000) && read.count() == before) {
                std::fprintf(stderr, "the database was not read within 30 s\n");
                return 1;
            }
            drawn[r].push_back(MillisecondsSince(start));
            painted[r].push_back(TimeMs([&] { chart.view()->grab(); }));
            points[r] = 0;
            for (QAbstractSeries* series : chart.chart()->series())
                if (auto* line = qobject_cast<QXYSeries*>(series))
                    points[r] += std::size_t(line->count());
        }
    }
    for (int r = 0; r < 3; ++r)
        std::printf("chart of one six-sensor device, %s at 10 s: request to lines median %.1f ms (max %.1f), "
                    "painted in %.1f ms, %zu points drawn\n",
                    ranges[r].name, Percentile(drawn[r], 0.5), Percentile(drawn[r], 1.0),
                    Percentile(painted[r], 0.5), points[r]);
    return 0;
}
