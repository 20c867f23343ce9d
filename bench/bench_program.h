#pragma once

#include "app/main_window.h"
#include "bench/bench_monitor.h"
#include "bench/bench_window.h"

// The program's window on the benchmarks' monitor: any message box ends the
// benchmark. Header only, so the bench support library needs no widgets.
struct BenchProgram {
    BenchProgram(const QList<QByteArray>& communities, std::uint16_t port)
        : run(communities, port), window(run.monitor, prompter)
    {
    }

    // Starts the monitor and shows the window, as main() does.
    void start()
    {
        run.start();
        window.show();
    }

    BenchMonitor run;
    FailingPrompter prompter;
    MainWindow window;
};
