// The alarms' share of a poll: judging the turns of 20 six-sensor devices
// with alarm and warning bounds on every value, and the grid's look-up of
// every cell's alarm mark that each repaint check makes; and the load of a
// runaway limits file of a million bad lines, which is read only as far as
// it can hold limits.
//
//   alarm_bench [polls]     (default 20000)
#include "alarm/alarm_tracker.h"
#include "tests/support/polled_turn.h"
#include "polling/device_models.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

long PeakKilobytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Measured first, while the process is still small, so that the peak it
// leaves is its own.
bool BenchRunawayLimitsFile()
{
    constexpr int Lines = 1000000;
    QTemporaryDir dir;
    QFile file(QDir(dir.path()).filePath(AlarmLimitsFileName));
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block = QByteArray("nem egy hatar;;;;;\r\n").repeated(1000);
    for (int i = 0; i < Lines / 1000; ++i)
        file.write(block);
    file.close();

    using Clock = std::chrono::steady_clock;
    const long peakBefore = PeakKilobytes();
    const auto start = Clock::now();
    const LoadedAlarmLimits loaded = LoadAlarmLimits(dir.path());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peakAfter = PeakKilobytes();
    const qsizetype warning = loaded.warning ? loaded.warning->toUtf8().size() : 0;
    std::printf("limits file of %d bad lines (%lld bytes): loaded in %.2f ms, peak memory +%ld kB, "
                "warning of %lld bytes\n",
                Lines, static_cast<long long>(file.size()), seconds * 1e3, peakAfter - peakBefore,
                static_cast<long long>(warning));
    return warning > 0 && warning < 1000;
}

} // namespace

int main(int argc, char** argv)
{
    const int polls = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (!BenchRunawayLimitsFile())
        return 1;
    std::vector<AlarmLimit> limits;
    for (int device = 0; device < MaxDevices; ++device) {
        for (int sensor = 1; sensor <= 6; ++sensor)
            limits.push_back({device, sensor, 18.0, 25.0, 19.0, 24.0, std::nullopt, std::nullopt});
    }
    AlarmTracker tracker;
    tracker.setLimits(limits);
    std::vector<DeviceTurn> turns(MaxDevices);
    for (int device = 0; device < MaxDevices; ++device) {
        DeviceTurn& turn = turns[device];
        turn.device = device;
        turn.host = "10.0.0.1";
        turn.answered = true;
        turn.model = "Dravon5-6";
        turn.readings[0] = "Gepterem";
        for (int k = 1; k <= 6; ++k) {
            turn.readings[k] = "24.9";
            turn.readings[6 + k] = "Rack " + QByteArray::number(k);
        }
    }

    // Both polls' turns as the poll hands them over: their numbers are made
    // before the clock starts.
    std::vector<DeviceTurn> above;
    std::vector<DeviceTurn> below;
    for (DeviceTurn turn : turns) {
        for (int k = 1; k <= 6; ++k)
            turn.readings[k] = "25.6";
        above.push_back(AsPolled(turn));
        for (int k = 1; k <= 6; ++k)
            turn.readings[k] = "24.4";
        below.push_back(AsPolled(turn));
    }

    using Clock = std::chrono::steady_clock;
    std::size_t changes = 0;
    const auto start = Clock::now();
    for (int poll = 0; poll < polls; ++poll) {
        // Every other poll crosses the upper bound and back by the margin,
        // so every value changes state every poll.
        for (const DeviceTurn& turn : poll % 2 == 0 ? above : below)
            changes += tracker.turn(turn).size();
    }
    const double turnSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    int marked = 0;
    const auto lookStart = Clock::now();
    for (int poll = 0; poll < polls; ++poll) {
        for (int row = 0; row <= MaxDevices; ++row) {
            for (int column = 0; column < GridColumns; ++column)
                marked += tracker.cellLevel(column, row) == AlarmLevel::High;
        }
    }
    const double lookSeconds = std::chrono::duration<double>(Clock::now() - lookStart).count();

    std::printf("polls: %d, changes: %zu\n", polls, changes);
    std::printf("judging one poll of 20 six-sensor devices: %.2f us\n", turnSeconds / polls * 1e6);
    std::printf("alarm marks of all %d grid cells: %.2f us (%d marked)\n", (MaxDevices + 1) * GridColumns,
                lookSeconds / polls * 1e6, marked / polls);
    return changes > 0 ? 0 : 1;
}
