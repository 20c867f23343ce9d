// One poll of the real window over 20 six-sensor thermometers, some of
// which never answer, while a 10 ms timer of the same event loop notes when
// it fires: the poll's wall time, and the largest gap between two timer
// events, the longest the window went without handling events.
//
//   stall_bench [receive time-out in ms] [answer delay in us] [silent devices]
//               (defaults 3000, the client's own; 0; 1)
#include "bench/bench_agent.h"
#include "bench/bench_program.h"
#include "bench/bench_stats.h"
#include "display/status_grid.h"
#include "snmp/snmp_devices.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Devices = 20;
constexpr int TickMs = 10;

// The silent devices are spread over the table, the first in a visible row
// with answering rows below it: device 5, then every fourth one.
bool IsSilent(int device, int silentDevices)
{
    if (silentDevices >= Devices)
        return true;
    int silent = 0;
    for (int d = 5; silent < silentDevices; d = (d + 4) % Devices, ++silent)
        if (d == device)
            return true;
    return false;
}

QByteArray Community(int device, int silentDevices)
{
    return IsSilent(device, silentDevices) ? "silent" + QByteArray::number(device) : DeviceCommunity(device);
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
    const int delayUs = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    const int silentDevices = argc > 3 ? std::clamp(std::atoi(argv[3]), 0, Devices) : 1;

    // The silent device's community is in no answer, so the agent drops
    // its requests unanswered.
    AnswerTable table;
    QList<QByteArray> communities;
    for (int device = 0; device < Devices; ++device) {
        communities << Community(device, silentDevices);
        if (!IsSilent(device, silentDevices))
            AddSixSensorDevice(table, communities.back(), "Meroallomas " + QByteArray::number(device + 1), 215);
    }
    BenchAgent agent(table);
    agent.setDelay(std::chrono::microseconds(delayUs));

    BenchProgram program(communities, agent.port());
    Monitor& monitor = program.run.monitor;
    monitor.setReceiveTimeout(receiveTimeout);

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
        const bool polling = monitor.isPolling();
        ticks.push_back({BenchClock::now(), polling});
        if (ticksAfterPoll >= 0 && ++ticksAfterPoll == 3)
            QCoreApplication::quit();
    });
    QObject::connect(&monitor, &Monitor::pollStarted, [&] {
        if (pollStart == BenchClock::time_point())
            pollStart = BenchClock::now();
    });
    QObject::connect(&monitor, &Monitor::pollFinished, [&] {
        if (!pollStarted) {
            pollStarted = true;
            pollEnd = BenchClock::now();
            ticksAfterPoll = 0;
        }
    });
    QTimer::singleShot(3 * receiveTimeout + 60000, [] {
        std::fprintf(stderr, "the poll did not end\n");
        std::exit(1);
    });

    program.start();
    probe.start();
    QApplication::exec();

    bool rows = true;
    for (int device = 0; device < Devices; ++device)
        rows = rows
               && program.window.grid()->cell(13, device + 1) == (IsSilent(device, silentDevices) ? " Hiba! " : " OK ");
    if (agent.ignored() != 3 * silentDevices || !rows) {
        std::fprintf(stderr, "the poll did not go as planned: %ld requests unanswered\n", agent.ignored());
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

    std::printf("receive time-out            %d ms (a silent device is asked 3 times)\n", receiveTimeout);
    std::printf("answer delay                %d us\n", delayUs);
    std::printf("poll                        %.0f ms, %d devices, %d silent\n",
                std::chrono::duration<double, std::milli>(pollEnd - pollStart).count(), Devices, silentDevices);
    std::printf("10 ms timer events in poll  %d\n", pollTicks);
    std::printf("gap between timer events    median %.2f ms, p99 %.2f ms, %ld over 20 ms\n", Percentile(gaps, 0.5),
                Percentile(gaps, 0.99), over);
    std::printf("longest stall               %.2f ms (goal < 20), ending %.0f ms after the poll began\n", longest,
                longestEndsAt);
    return 0;
}
