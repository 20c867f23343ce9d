// The baseline for the program's start and memory: a bare Qt main window of
// the same size holding a 14 x 10 table, nothing else. Prints as
// window_start does; with --stay it keeps running after the first paint.
#include "bench/bench_stats.h"
#include "bench/first_paint.h"

#include <QApplication>
#include <QMainWindow>
#include <QTableWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    const BenchClock::time_point entered = BenchClock::now();
    QApplication app(argc, argv);
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;

    QMainWindow window;
    window.resize(1537, 459);
    auto* table = new QTableWidget(10, 14, &window);
    window.setCentralWidget(table);

    FirstPaint watch(entered, stay);
    table->viewport()->installEventFilter(&watch);
    window.show();
    std::printf("main to shown         %.2f ms\n", MillisecondsSince(entered));
    return QApplication::exec();
}
