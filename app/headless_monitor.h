#pragma once

#include "app/blank_grid.h"
#include "app/headless_shell.h"
#include "core/clock.h"
#include "core/monitor_state.h"
#include "core/path_bytes.h"

#include <QString>
#include <QTimer>

#include <cstdio>
#include <memory>

class AlarmWatch;
class DailyLog;
class PollEngine;
class SnmpDevices;

// The monitor without a window: the same configuration, poll engine, SNMP
// channels and daily log as the window holds, driven by a one-second timer,
// with a grid that shows nothing and messages on standard error. It needs
// only an application object of Qt Core: no display, no widgets.
class HeadlessMonitor {
public:
    // folder: where the configuration files are read and "Adatok" is
    // looked for.
    HeadlessMonitor(MonitorState& state, const Clock& clock, const PathBytes& folder, std::FILE* messages = stderr);
    ~HeadlessMonitor();

    // What the window does when it is created and shown: reads the three
    // files, starts the timer (the first tick one interval later) and
    // creates today's log file if it is missing. A file that cannot be read
    // has been reported and the end requested by the time this returns;
    // the timer then stays off.
    void Start();

    // Ends the program as a signal does: after the record being written,
    // without a message, with status 0.
    void Stop() { shell_.RequestTerminate(); }

    HeadlessShell& Shell() { return shell_; }
    PollEngine& Poll() { return *poll_; }
    AlarmWatch& Alarms() { return *alarms_; }
    int ExitStatus() const { return shell_.ExitStatus(); }

    QTimer Timer1;
    SnmpDevices* IdSNMP1 = nullptr;

private:
    MonitorState& state_;
    PathBytes folder_;
    std::unique_ptr<SnmpDevices> devices_;
    HeadlessShell shell_;
    BlankGrid grid_;
    std::unique_ptr<DailyLog> log_;
    std::unique_ptr<PollEngine> poll_;
    std::unique_ptr<AlarmWatch> alarms_;
};
