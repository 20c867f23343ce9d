/*
 * Sets process-wide Qt state that must be in place before the QApplication reads it, and turns a
 * message box into exit status 1.
 */
#include "bench/bench_window.h"

#include "core/quiet_qt_messages.h"

#include <cstdio>
#include <cstdlib>

void PrepareWindowBench()
{
    qInstallMessageHandler(QuietQtMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void FailingPrompter::show(QWidget*, const QString&, const QString& text, std::function<void()>)
{
    std::fprintf(stderr, "unexpected message: %s\n", text.toLocal8Bit().constData());
    std::exit(1);
}
