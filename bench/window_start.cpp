// The program's own start, through the same Program as main(), ended once the window has
// been shown and its grid painted for the first time. Run it in a working
// folder holding ip.ini, caption.ini and config.ini.
//
// Prints the times from main() entry to the window shown and to the end of
// the grid's first paint, the wall-clock time (microseconds since the epoch)
// of that paint, so a caller that noted the time before starting the process
// can tell the whole start, and the peak resident memory so far.
#include "app/program.h"
#include "core/quiet_qt_messages.h"
#include "bench/bench_stats.h"
#include "bench/first_paint.h"
#include "display/string_grid.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    const BenchClock::time_point entered = BenchClock::now();
    qInstallMessageHandler(QuietQtMessages);
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);

    Program program(QDir::currentPath());

    FirstPaint watch(entered);
    program.form.StringGrid1->installEventFilter(&watch);
    program.form.show();
    std::printf("main to shown         %.2f ms\n", MillisecondsSince(entered));
    return QApplication::exec();
}
