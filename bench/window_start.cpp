// The program's own start, put together as main() puts it (the monitor,
// the message boxes and the window), ended once the window has been shown
// and its grid painted for the first time. Run it in a working folder
// holding ip.ini, caption.ini and config.ini.
//
// Prints the times from main() entry to the window shown and to the end of
// the grid's first paint, the wall-clock time (microseconds since the epoch)
// of that paint, so a caller that noted the time before starting the process
// can tell the whole start, and the peak resident memory so far.
#include "app/main_window.h"
#include "app/message_prompter.h"
#include "bench/bench_stats.h"
#include "bench/first_paint.h"
#include "core/clock.h"
#include "core/path_bytes.h"
#include "core/quiet_qt_messages.h"
#include "display/status_grid.h"
#include "monitor/monitor.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    const BenchClock::time_point entered = BenchClock::now();
    qInstallMessageHandler(QuietQtMessages);
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);

    SystemClock wall;
    SteadyClock steady;
    Monitor monitor(CurrentFolder(), wall, steady);
    QtMessagePrompter prompter;
    MainWindow window(monitor, prompter);
    if (!monitor.start()) {
        std::fprintf(stderr, "the configuration in this folder cannot be taken\n");
        return 1;
    }

    FirstPaint watch(entered);
    // The grid paints in its viewport.
    window.grid()->viewport()->installEventFilter(&watch);
    window.show();
    std::printf("main to shown         %.2f ms\n", MillisecondsSince(entered));
    return QApplication::exec();
}
