// The baseline for the program's start and memory: a bare Qt main window of
// the same size holding a 14 x 10 table, nothing else. Prints as
// window_start does; with --stay it keeps running after the first paint.
#include "bench/bench_stats.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTableWidget>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// Set first thing in main().
BenchClock::time_point Entered;

class FirstPaint final : public QObject {
public:
    explicit FirstPaint(bool stay) : stay_(stay) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const double painted = MillisecondsSince(Entered);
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
    bool stay_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    Entered = BenchClock::now();
    QApplication app(argc, argv);
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;

    QMainWindow window;
    window.resize(1537, 459);
    auto* table = new QTableWidget(10, 14, &window);
    window.setCentralWidget(table);

    FirstPaint watch(stay);
    table->viewport()->installEventFilter(&watch);
    window.show();
    std::printf("main to shown         %.2f ms\n", MillisecondsSince(Entered));
    return QApplication::exec();
}
