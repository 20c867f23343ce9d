#pragma once

#include "core/clock.h"
#include "app/main_window.h"
#include "core/monitor_state.h"
#include "bench/bench_agent.h"
#include "bench/bench_window.h"

#include <QTemporaryDir>

// The program's window as the poll benchmarks run it: started in a fresh
// temporary folder whose ip.ini names the communities, all at one port,
// with a poll every second; any message box ends the benchmark. Header
// only, so the bench support library needs no widgets.
struct BenchProgram {
    BenchProgram(const QList<QByteArray>& communities, std::uint16_t port)
        : form(state, prompter, clock, PreparedFolder(dir, communities, port))
    {
    }

    QTemporaryDir dir;
    MonitorState state;
    FailingPrompter prompter;
    SystemClock clock;
    Form1 form;

private:
    // The working folder must be filled before the window loads from it.
    static QString PreparedFolder(const QTemporaryDir& dir, const QList<QByteArray>& communities,
                                  std::uint16_t port)
    {
        PrepareWorkingFolder(dir, communities, port, 1);
        return dir.path();
    }
};
