#pragma once

#include "bench/bench_stats.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <chrono>
#include <cstdio>

// Watches a widget (as its event filter) for its first paint and, once the
// paint and its flush are done, prints the time from entered to it, the
// wall-clock time of it (microseconds since the epoch) and the peak
// resident memory so far; then ends the program unless told to stay.
// Header only, so the bare baseline window links nothing of the program.
class FirstPaint final : public QObject {
public:
    explicit FirstPaint(BenchClock::time_point entered, bool stay = false) : entered_(entered), stay_(stay) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Queued, so it runs once the paint and its flush are done.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const double painted = MillisecondsSince(entered_);
                    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch());
                    std::printf("main to first paint   %.2f ms\n", painted);
                    std::printf("painted at            %lld us\n", static_cast<long long>(wall.count()));
                    std::printf("peak resident         %ld KiB\n", PeakResidentKiB());
                    std::fflush(stdout);
                    if (!stay_)
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    const BenchClock::time_point entered_;
    const bool stay_;
    bool seen_ = false;
};
