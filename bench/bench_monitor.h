#pragma once

#include "bench/bench_agent.h"
#include "bench/bench_stats.h"
#include "core/clock.h"
#include "monitor/monitor.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// The running monitor as the poll benchmarks run it: started in a fresh
// temporary folder whose ip.ini names the communities, all at one port,
// with a poll every second. Any message of a fault, a device's included,
// means a poll went wrong: it ends the benchmark with the text. Header
// only, so the bench support library needs no monitor.
struct BenchMonitor {
    BenchMonitor(const QList<QByteArray>& communities, std::uint16_t port)
        : monitor(preparedFolder(dir, communities, port), clock, steady)
    {
        const auto fail = [](const QString& text) {
            std::fprintf(stderr, "unexpected message: %s\n", text.toLocal8Bit().constData());
            std::exit(1);
        };
        QObject::connect(&monitor, &Monitor::fatalMessage, fail);
        QObject::connect(&monitor, &Monitor::warning, fail);
    }

    // Counted from here, the first poll starts a second later.
    void start()
    {
        if (!monitor.start())
            std::exit(1);
    }

    QTemporaryDir dir;
    SystemClock clock;
    SteadyClock steady;
    Monitor monitor;

private:
    // The working folder must be filled before the monitor reads it.
    static QString preparedFolder(const QTemporaryDir& dir, const QList<QByteArray>& communities,
                                  std::uint16_t port)
    {
        PrepareWorkingFolder(dir, communities, port, 1);
        return dir.path();
    }
};

// The monitor's polls as they come, each timed from the signal that starts
// it to the one that ends it (its last record written): the wall time and
// the main thread's CPU time. Between polls the monitor counts down a
// second, which is not timed.
class PollWatch {
public:
    struct Poll {
        double wallMs = 0;
        double cpuMs = 0;
    };

    explicit PollWatch(Monitor& monitor)
    {
        QObject::connect(&monitor, &Monitor::pollStarted, [this] {
            started_ = BenchClock::now();
            cpuAtStart_ = ThreadCpuMs();
        });
        QObject::connect(&monitor, &Monitor::pollFinished, [this] {
            last_ = {MillisecondsSince(started_), ThreadCpuMs() - cpuAtStart_};
            finished_ = true;
        });
    }

    // Runs the event loop until the next poll has ended.
    Poll next()
    {
        finished_ = false;
        while (!finished_)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return last_;
    }

private:
    BenchClock::time_point started_;
    double cpuAtStart_ = 0;
    Poll last_;
    bool finished_ = false;
};
