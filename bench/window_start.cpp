// The program's own start, as main() does it, ended once the window has
// been shown and its grid painted for the first time. Run it in a working
// folder holding ip.ini, caption.ini and config.ini.
//
// Prints the times from main() entry to the window shown and to the end of
// the grid's first paint, the wall-clock time (microseconds since the epoch)
// of that paint, so a caller that noted the time before starting the process
// can tell the whole start, and the peak resident memory so far.
#include "app/clock.h"
#include "app/main_window.h"
#include "app/message_prompter.h"
#include "app/monitor_state.h"
#include "bench/bench_stats.h"
#include "display/string_grid.h"

#include <QApplication>
#include <QDir>
#include <QEvent>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Set first thing in main().
BenchClock::time_point Entered;

void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::abort();
    }
}

// Ends the program just after the watched widget's first paint.
class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Queued, so it runs once the paint and its flush are done.
            QMetaObject::invokeMethod(
                this,
                [] {
                    const double painted = MillisecondsSince(Entered);
                    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch());
                    std::printf("main to first paint   %.2f ms\n", painted);
                    std::printf("painted at            %lld us\n", static_cast<long long>(wall.count()));
                    std::printf("peak resident         %ld KiB\n", PeakResidentKiB());
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    Entered = BenchClock::now();
    qInstallMessageHandler(QuietQtMessages);
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);

    MonitorState state;
    QtMessagePrompter prompter;
    SystemClock clock;
    Form1 form(state, prompter, clock, QDir::currentPath());
    Form2 settings(form.font());

    FirstPaint watch;
    form.StringGrid1->installEventFilter(&watch);
    form.show();
    std::printf("main to shown         %.2f ms\n", MillisecondsSince(Entered));
    return QApplication::exec();
}
