// The chart against the poll it shows: the real window polls 20 six-sensor
// thermometers (300 queries) of a loopback agent, with a month of one-second
// readings of every sensor already in its history and the chart open on a
// device. In one run, alternated:
//   - a poll with the chart closed (the history still records it);
//   - a poll with the chart open, which takes the poll in when it ends,
//     then the chart painted at once;
//   - the update alone, in its parts: recording 20 turns in the history,
//     the chart taking them in, and the chart laid out and painted where it
//     changed; beside it a full repaint of the chart.
//
//   chart_bench [rounds]     (default 20)
#include "bench/bench_agent.h"
#include "tests/support/polled_turn.h"
#include "bench/bench_program.h"
#include "bench/bench_stats.h"
#include "display/chart_window.h"
#include "polling/reading_history.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Devices = 20;
constexpr int Sensors = 6;
constexpr qint64 Month = 30LL * 24 * 3600;

QByteArray DeviceName(int device)
{
    return "Meroallomas " + QByteArray::number(device + 1).rightJustified(2, '0');
}

// One turn of a six-sensor device as the poll hands it to its watchers.
DeviceTurn SixSensorTurn(int device, const QDateTime& at)
{
    DeviceTurn turn;
    turn.device = device;
    turn.host = "127.0.0.1";
    turn.answered = true;
    turn.model = "Dravon5-6";
    turn.generation = "new";
    turn.at = at;
    turn.readings[0] = DeviceName(device);
    for (int sensor = 1; sensor <= Sensors; ++sensor) {
        turn.readings[static_cast<std::size_t>(sensor)] = QLocale().toString(20.0 + device + sensor / 10.0, 'f', 1).toLatin1();
        turn.readings[static_cast<std::size_t>(Sensors + sensor)] = "Szenzor " + QByteArray::number(sensor);
    }
    return AsPolled(turn);
}

void Settle(int ms)
{
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < ms)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    PrepareWindowBench();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;

    AnswerTable table;
    QList<QByteArray> communities;
    for (int device = 0; device < Devices; ++device) {
        communities << DeviceCommunity(device);
        AddSixSensorDevice(table, DeviceCommunity(device), DeviceName(device), 200 + 7 * device);
    }
    BenchAgent agent(table);
    BenchProgram program(communities, agent.port());
    MainWindow& window = program.window;
    // Timed from the signal that starts a poll to the one that ends it,
    // after which the window has had the open chart take the poll in.
    PollWatch polls(program.run.monitor);
    program.start();

    // A month of one-second readings of every sensor, ending now. The
    // monitor lends its history for reading only; the benchmark fills it in
    // advance, as a month of running would have.
    ReadingHistory& history = const_cast<ReadingHistory&>(program.run.monitor.history());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const double fillMs = TimeMs([&] {
        for (qint64 second = now - Month; second < now; ++second) {
            const double swing = static_cast<double>((second / 60) % 1440) / 144.0;
            for (int device = 0; device < Devices; ++device) {
                for (int sensor = 1; sensor <= Sensors; ++sensor)
                    history.add({device, sensor, SensorKind::Temperature}, second, 20.0 + device + sensor / 10.0 + swing);
            }
        }
    });

    window.chartAction()->trigger();
    ChartWindow& chart = *window.chart();
    Settle(300);
    std::size_t shownPoints = 0;
    for (const SeriesKey& key : history.seriesOf(0))
        shownPoints += history.points(key).size();

    // The chart's scene lays itself out when events run and repaints what
    // changed; a full repaint is what uncovering the window costs.
    const auto paintNow = [&] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    const auto fullRepaint = [&] { chart.view()->viewport()->repaint(); };
    int synthetic = 0;
    std::vector<double> closed, open, record, refresh, paint, full;
    for (int i = 0; i < rounds + 2; ++i) {
        chart.hide();
        Settle(20);
        const double closedMs = polls.next().wallMs;
        chart.show();
        Settle(50);
        const double openMs = polls.next().wallMs + TimeMs(paintNow);
        // The update alone: a poll's 20 turns a second after the last one.
        const QDateTime at = QDateTime::currentDateTime().addSecs(++synthetic);
        const double recordMs = TimeMs([&] {
            for (int device = 0; device < Devices; ++device)
                history.record(SixSensorTurn(device, at));
        });
        const double refreshMs = TimeMs([&] { chart.refresh(); });
        const double paintMs = TimeMs(paintNow);
        const double fullMs = TimeMs(fullRepaint);
        if (i < 2)
            continue;   // warm-up
        closed.push_back(closedMs);
        open.push_back(openMs);
        record.push_back(recordMs);
        refresh.push_back(refreshMs);
        paint.push_back(paintMs);
        full.push_back(fullMs);
    }
    std::vector<double> update;
    for (std::size_t i = 0; i < record.size(); ++i)
        update.push_back(record[i] + refresh[i] + paint[i]);

    const auto line = [](const char* label, const std::vector<double>& samples) {
        std::printf("%-44s %8.2f ms median (p10 %.2f, p90 %.2f)\n", label, Percentile(samples, 0.5),
                    Percentile(samples, 0.1), Percentile(samples, 0.9));
    };
    std::printf("history: a month of 1 s readings of %d x %d sensors, filled in %.1f s; %.2f MiB held\n", Devices,
                Sensors, fillMs / 1000.0, static_cast<double>(history.memoryBytes()) / (1024.0 * 1024.0));
    std::printf("shown device: %zu points in its %d lines; chart %dx%d\n", shownPoints, Sensors,
                chart.view()->width(), chart.view()->height());
    std::printf("rounds %d\n", rounds);
    line("poll, chart closed", closed);
    line("poll, chart open, taken in and painted", open);
    line("update: record 20 turns", record);
    line("update: chart takes them in", refresh);
    line("update: lay out and paint what changed", paint);
    line("update in all", update);
    line("full repaint of the chart (not in the update)", full);
    std::printf("update / poll (medians)                      %8.3f\n",
                Percentile(update, 0.5) / Percentile(closed, 0.5));
    std::printf("open poll / closed poll (medians)            %8.3f\n",
                Percentile(open, 0.5) / Percentile(closed, 0.5));
    return 0;
}
