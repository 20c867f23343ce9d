#include "bench/bench_window.h"

#include <cstdio>
#include <cstdlib>

void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::abort();
    }
}

void PrepareWindowBench()
{
    qInstallMessageHandler(QuietQtMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

void FailingPrompter::Show(QWidget*, const QString&, const QString& text, MessageIcon)
{
    std::fprintf(stderr, "unexpected message: %s\n", text.toLocal8Bit().constData());
    std::exit(1);
}
