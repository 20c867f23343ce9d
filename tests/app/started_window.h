#pragma once

#include "app/main_window.h"
#include "monitor/monitor.h"
#include "support/print_to.h"
#include "support/recording_prompter.h"
#include "support/test_clock.h"
#include "tests/support/test_files.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

// The program as main.cpp puts it together, on a folder of its own: the
// monitor, the window subscribed to it before it starts, and the boxes
// answered by the test. The clocks stand still unless the test moves them;
// the countdown runs on real seconds.
struct StartedWindow {
    explicit StartedWindow(const QString& folder) : monitor(folder, clock, monotonic), window(monitor, prompter) {}
    StartedWindow(const QString& folder, DeviceQueries& queries)
        : monitor(folder, clock, monotonic, queries), window(monitor, prompter)
    {
    }

    // What main.cpp does: a start that failed shows no window.
    bool start()
    {
        started = monitor.start();
        if (started)
            window.show();
        return started;
    }

    TestClock clock;
    TestMonotonicClock monotonic;
    Monitor monitor;
    RecordingPrompter prompter;
    MainWindow window;
    bool started = false;
};

// Runs the application's loop until the application quits or the time runs
// out; true when it quit.
inline bool LoopEndsWithin(int ms)
{
    // A timer that goes with the call: one left pending would fire in a
    // later test's loop.
    bool timedOut = false;
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    failsafe.start(ms);
    QApplication::exec();
    return !timedOut;
}
