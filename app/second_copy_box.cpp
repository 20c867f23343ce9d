#include "app/second_copy_box.h"

#include "app/centred_message_box.h"
#include "app/service/command_line.h"
#include "app/main_window.h"
#include "app/service/termination_signals.h"

#include <QApplication>

#include <csignal>
#include <cstdio>

int RefuseSecondCopy(const QString& refusal)
{
    // The box runs in the application's own loop, not one of its own, so a
    // signal (a logout nobody answers the box for) ends it all the same;
    // taken before the line, which may be what a caller waits for.
    const TerminationSignals endSignals([](int signal) {
        if (signal == SIGTERM || signal == SIGINT)
            QCoreApplication::quit();
    });
    std::fprintf(stderr, "%s\n", refusal.toLocal8Bit().constData());
    std::fflush(stderr);
    CentredMessageBox box(QMessageBox::Critical, ApplicationTitle, refusal, QMessageBox::Ok);
    QObject::connect(&box, &QMessageBox::finished, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
    box.open();
    QApplication::exec();
    return ExitFailure;
}
