// The window's longest stall during a poll that meets a silent device: the
// real window polls 19 answering six-sensor thermometers and one that never
// answers, while a 10 ms timer of the same event loop notes when it fires.
// The largest gap between two of its events is the longest the window went
// without handling events.
//
//   stall_bench [receive time-out in ms]     (default 3000, the client's own)
#include "app/main_window.h"
#include "bench/bench_agent.h"
#include "bench/bench_program.h"
#include "bench/bench_stats.h"
#include "display/string_grid.h"
#include "polling/poll_engine.h"
#include "snmp/snmp_devices.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Devices = 20;
constexpr int SilentDevice = 5;   // a visible row, with answering rows below it
constexpr int TickMs = 10;

QByteArray Community(int device)
{
    return device == SilentDevice ? QByteArray("silent") : DeviceCommunity(device);
}

struct Tick {
    BenchClock::time_point at;
    bool polling;
};

} // namespace

int main(int argc, char** argv)
{
    PrepareWindowBench();
    QApplication app(argc, argv);
    const int receiveTimeout = argc > 1 ? std::max(50, std::atoi(argv[1])) : SnmpDevices::DefaultReceiveTimeout;

    // The silent device's community is in no answer, so the agent drops
    // its requests unanswered.
    AnswerTable table;
    QList<QByteArray> communities;
    for (int device = 0; device < Devices; ++device) {
        communities << Community(device);
        if (device != SilentDevice)
            AddSixSensorDevice(table, Community(device), "Meroallomas " + QByteArray::number(device + 1), 215);
    }
    BenchAgent agent(table);

    BenchProgram program(communities, agent.port());
    Form1& form = program.form;
    const MonitorState& state = program.state;
    form.IdSNMP1->SetReceiveTimeout(receiveTimeout);

    std::vector<Tick> ticks;
    ticks.reserve(20000);
    bool pollStarted = false;
    BenchClock::time_point pollStart;
    BenchClock::time_point pollEnd;
    int ticksAfterPoll = -1;

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(TickMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const bool polling = form.Poll().IsPolling();
        ticks.push_back({BenchClock::now(), polling});
        if (ticksAfterPoll >= 0 && ++ticksAfterPoll == 3)
            QCoreApplication::quit();
    });
    // Connected after the window's own handler, so this runs once the tick
    // that started the poll has run it to its end.
    QObject::connect(&form.Timer1, &QTimer::timeout, [&] {
        if (!pollStarted && form.Poll().State() == PollState::Counting && state.TickCount == 0) {
            pollStarted = true;
            pollEnd = BenchClock::now();
            ticksAfterPoll = 0;
        }
    });
    // The poll starts inside the tick: its first caption is the moment.
    QObject::connect(&form, &QWidget::windowTitleChanged, [&] {
        if (form.Poll().IsPolling() && pollStart == BenchClock::time_point())
            pollStart = BenchClock::now();
    });
    QTimer::singleShot(3 * receiveTimeout + 60000, [] {
        std::fprintf(stderr, "the poll did not end\n");
        std::exit(1);
    });

    form.show();
    probe.start();
    QApplication::exec();

    if (agent.Ignored() != 3 || form.StringGrid1->Cell(13, SilentDevice + 1) != " Hiba! "
        || form.StringGrid1->Cell(13, SilentDevice + 2) != " OK ") {
        std::fprintf(stderr, "the poll did not go as planned: %ld requests unanswered\n", agent.Ignored());
        return 1;
    }

    // Every gap with at least one end inside the poll, including the one
    // the poll started in and the one it ended in.
    std::vector<double> gaps;
    double longest = 0;
    double longestEndsAt = 0;   // ms after the poll's start
    int pollTicks = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i].polling)
            ++pollTicks;
        if (!ticks[i].polling && !ticks[i - 1].polling && !(ticks[i - 1].at < pollEnd && ticks[i].at >= pollEnd))
            continue;
        const double gap = std::chrono::duration<double, std::milli>(ticks[i].at - ticks[i - 1].at).count();
        gaps.push_back(gap);
        if (gap > longest) {
            longest = gap;
            longestEndsAt = std::chrono::duration<double, std::milli>(ticks[i].at - pollStart).count();
        }
    }
    const long over = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 20.0; });

    std::printf("receive time-out            %d ms (the silent device is asked 3 times)\n", receiveTimeout);
    std::printf("poll                        %.0f ms, %d devices, 1 silent\n",
                std::chrono::duration<double, std::milli>(pollEnd - pollStart).count(), Devices);
    std::printf("10 ms timer events in poll  %d\n", pollTicks);
    std::printf("gap between timer events    median %.2f ms, p99 %.2f ms, %ld over 20 ms\n", Percentile(gaps, 0.5),
                Percentile(gaps, 0.99), over);
    std::printf("longest stall               %.2f ms (goal < 20), ending %.0f ms after the poll began\n", longest,
                longestEndsAt);
    return 0;
}
