#include "app/headless_run.h"

#include "alarm/alarm_text.h"
#include "app/folder_lock.h"
#include "app/folder_setup.h"
#include "app/termination_signals.h"
#include "monitor/monitor.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

namespace {

// One message, one line: a journal or a log collector reads line by line.
void WriteLine(const QString& text)
{
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void QuitSoon()
{
    // Takes effect in the event loop, which may not have started yet.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

int RunHeadless(int& argc, char** argv, const CommandLineOptions& options)
{
    // A folder never set up gets one line that says how, instead of a
    // failure line for each file.
    if (IsUnconfiguredFolder(options.workingFolder)) {
        WriteLine(UnconfiguredFolderLine(options.workingFolder));
        return ExitFailure;
    }
    // Qt's own event dispatcher rather than GLib's, unless the environment
    // chooses: with no desktop to share a main loop with, GLib brings
    // nothing but the cost of its source bookkeeping at every pass. The
    // choice is taken back out of the environment at once, so programs
    // started from here (--on-alarm) get the environment as it was.
    const bool dispatcherChosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (!dispatcherChosen)
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    if (!dispatcherChosen)
        qunsetenv("QT_NO_GLIB");
    QCoreApplication::setApplicationName(QStringLiteral("Dravon5 checker"));

    // Before anything is read, served or written: a second copy in the
    // folder ends without touching what the first one works with.
    const FolderLock folderLock(options.workingFolder);
    if (!folderLock.mayRun()) {
        WriteLine(folderLock.refusal());
        return ExitFailure;
    }

    SystemClock wall;
    SteadyClock steady;
    Monitor monitor(options.workingFolder, wall, steady);
    // Nobody is there to read a box and carry on: a fault the monitor
    // cannot work around ends the program with a failure status. Everything
    // else is a line.
    bool failed = false;
    QObject::connect(&monitor, &Monitor::fatalMessage, [&failed](const QString& text) {
        WriteLine(text);
        failed = true;
        QuitSoon();
    });
    QObject::connect(&monitor, &Monitor::deviceError, [](int, const QString& text) { WriteLine(text); });
    QObject::connect(&monitor, &Monitor::warning, &WriteLine);
    QObject::connect(&monitor, &Monitor::alarmChanged, [](const AlarmChange& change) { WriteLine(AlarmLine(change)); });

    // SIGHUP reads the files again; the others end the program after the
    // record being written, with status 0.
    TerminationSignals terminationSignals([&monitor](int signal) {
        if (signal == SIGHUP) {
            monitor.reload();
            return;
        }
        monitor.stop();
        QuitSoon();
    });
    if (!terminationSignals.ok()) {
        std::fprintf(stderr, "dravon5-checker: the signal handlers cannot be set up.\n");
        return ExitFailure;
    }
    if (options.metrics) {
        QString error;
        if (!monitor.serveMetrics(*options.metrics, &error)) {
            WriteLine(QStringLiteral("A --metrics kiszolgáló nem indítható: %1").arg(error));
            return ExitFailure;
        }
    }
    monitor.setAlarmProgram(options.alarmProgram);
    monitor.start();
    QCoreApplication::exec();
    return failed ? ExitFailure : ExitOk;
}
