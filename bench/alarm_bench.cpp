// The alarms' share of a poll: judging the turns of 20 six-sensor devices
// with a limit on every value, and the grid's look-up of every cell's alarm
// mark that each repaint check makes.
//
//   alarm_bench [polls]     (default 20000)
#include "alarm/alarm_tracker.h"
#include "polling/device_models.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    const int polls = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::vector<AlarmLimit> limits;
    for (int device = 0; device < MaxDevices; ++device) {
        for (int sensor = 1; sensor <= 6; ++sensor)
            limits.push_back({device, sensor, 18.0, 25.0});
    }
    AlarmTracker tracker;
    tracker.SetLimits(limits);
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

    using Clock = std::chrono::steady_clock;
    std::size_t changes = 0;
    const auto start = Clock::now();
    for (int poll = 0; poll < polls; ++poll) {
        // Every other poll crosses the upper bound and back by the margin,
        // so every value changes state every poll.
        const QByteArray value = poll % 2 == 0 ? "25.6" : "24.4";
        for (DeviceTurn& turn : turns) {
            for (int k = 1; k <= 6; ++k)
                turn.readings[k] = value;
            changes += tracker.Turn(turn).size();
        }
    }
    const double turnSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    int marked = 0;
    const auto lookStart = Clock::now();
    for (int poll = 0; poll < polls; ++poll) {
        for (int row = 0; row <= MaxDevices; ++row) {
            for (int column = 0; column < GridColumns; ++column)
                marked += tracker.CellLevel(column, row) == AlarmLevel::High;
        }
    }
    const double lookSeconds = std::chrono::duration<double>(Clock::now() - lookStart).count();

    std::printf("polls: %d, changes: %zu\n", polls, changes);
    std::printf("judging one poll of 20 six-sensor devices: %.2f us\n", turnSeconds / polls * 1e6);
    std::printf("alarm marks of all %d grid cells: %.2f us (%d marked)\n", (MaxDevices + 1) * GridColumns,
                lookSeconds / polls * 1e6, marked / polls);
    return changes > 0 ? 0 : 1;
}
