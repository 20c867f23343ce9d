#include "app/service/headless_run.h"

#include "alarm/alarm_text.h"
#include "app/service/discover_run.h"
#include "app/service/export_run.h"
#include "app/service/folder_setup.h"
#include "app/service/monitor_program.h"
#include "app/service/prometheus_rules_run.h"
#include "app/service/status_lines.h"
#include "app/service/test_alert_run.h"
#include "monitor/monitor.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void QuitSoon()
{
    // Takes effect in the event loop, which may not have started yet.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

int RunHeadless(int& argc, char** argv, const CommandLineOptions& options)
{
    // Every message is one line on standard error, with its priority when
    // standard error is the journal.
    const StandardErrorLines lines(StandardErrorIsJournal());
    // A folder never set up gets one line that says how, instead of a
    // failure line for each file.
    if (IsUnconfiguredFolder(options.workingFolder)) {
        lines.write(LinePriority::Error, UnconfiguredFolderLine(options.workingFolder));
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
    MonitorProgram program(options);
    if (!program.mayRun()) {
        lines.write(LinePriority::Error, program.refusal());
        return ExitFailure;
    }
    Monitor& monitor = program.monitor();
    // Nobody watches a countdown: the monitor waits once for each period.
    monitor.setCountdownShown(false);
    // Nobody draws a chart from memory: the page and the API read the
    // database, and what its writer has not written yet.
    monitor.setKeepsHistory(false);
    // Nobody is there to read a box and carry on: a fault the monitor
    // cannot work around ends the program with a failure status. Everything
    // else is a line.
    bool failed = false;
    QObject::connect(&monitor, &Monitor::fatalMessage, [&failed, &lines](const QString& text, const QString& detail) {
        lines.write(LinePriority::Error, text, detail);
        failed = true;
        QuitSoon();
    });
    QObject::connect(&monitor, &Monitor::started, [&lines, &program](const MonitorStart& start) {
        lines.write(LinePriority::Info, StartLine(program.withServing(start)));
    });
    QObject::connect(&monitor, &Monitor::reloaded, [&lines](int devices, int limits) {
        lines.write(LinePriority::Info, ReloadedLine(devices, limits));
    });
    // A device's error is told with its state, once while it holds: a
    // journal is not to fill up with the same line at every poll.
    QObject::connect(&monitor, &Monitor::deviceStatusChanged, [&lines](const DeviceStatus& status) {
        lines.write(PriorityOf(status), StatusLine(status), status.detail);
    });
    QObject::connect(&monitor, &Monitor::warning, [&lines](const QString& text, const QString& detail) {
        lines.write(LinePriority::Warning, text, detail);
    });
    QObject::connect(&monitor, &Monitor::alarmChanged,
                     [&lines](const AlarmChange& change) { lines.write(LinePriority::Warning, AlarmLine(change)); });

    // A notification that never reached anyone is an error of its own.
    QObject::connect(&monitor, &Monitor::notificationFailed,
                     [&lines](const QString& channel, const QString& server, const QString& cause) {
                         lines.write(LinePriority::Error, NotificationFailedLine(channel, server, cause));
                     });
    QObject::connect(&monitor, &Monitor::notificationRetrying,
                     [&lines](const QString& channel, const QString& server, const QString& cause, int delayMs) {
                         lines.write(LinePriority::Warning, NotificationRetryLine(channel, server, cause, delayMs));
                     });
    QObject::connect(&monitor, &Monitor::alarmAcknowledged,
                     [&lines](const AlarmChange& change) { lines.write(LinePriority::Info, AcknowledgedLine(change)); });

    // SIGHUP reads the files again, SIGUSR1 acknowledges the alarms of the
    // moment (their reminders stop); the others end the program after the
    // record being written, with status 0.
    if (!program.watchSignals([&monitor] {
            monitor.stop();
            QuitSoon();
        })) {
        std::fprintf(stderr, "dravon5-checker: the signal handlers cannot be set up.\n");
        return ExitFailure;
    }
    if (!program.serve())
        return ExitFailure;
    monitor.start();
    QCoreApplication::exec();
    return failed ? ExitFailure : ExitOk;
}

std::optional<int> RunFolderCommand(const CommandLineOptions& options)
{
    if (options.init) {
        const InitOutcome init = InitFolder(options.workingFolder);
        std::fputs(init.text.toLocal8Bit().constData(), init.status == ExitOk ? stdout : stderr);
        return init.status;
    }
    if (options.testAlert) {
        const TestAlertOutcome outcome = RunTestAlert(options.workingFolder);
        std::fputs(outcome.problems.toLocal8Bit().constData(), stderr);
        std::fputs(outcome.report.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        return outcome.status;
    }
    if (options.silence) {
        // No lock: the request is for the monitor that holds it.
        if (const std::optional<QString> error = LeaveSilenceRequest(options.workingFolder, *options.silence)) {
            std::fprintf(stderr, "A némítási kérés nem írható a munkamappába (%s): %s\n  Ellenőrizze a mappa írási "
                                 "jogát (a szolgáltatásé: /var/lib/dravon5-checker).\n",
                         options.workingFolder.display().toLocal8Bit().constData(), error->toLocal8Bit().constData());
            return 1;
        }
        std::printf("%s\n", (options.silence->seconds > 0
                                 ? QStringLiteral("A némítási kérés a munkamappában vár (%1); az ott futó figyelő "
                                                  "legkésőbb a következő lekérdezéskor átveszi.")
                                 : QStringLiteral("A némítás megszüntetése a munkamappában vár (%1); az ott futó "
                                                  "figyelő legkésőbb a következő lekérdezéskor átveszi."))
                                .arg(options.workingFolder.display())
                                .toLocal8Bit()
                                .constData());
        std::fflush(stdout);
        return 0;
    }
    if (options.exportRequest) {
        // No window and no lock: the database is read beside a running monitor.
        const ExportOutcome outcome = RunExport(options.workingFolder, *options.exportRequest);
        if (outcome.status != ExitOk) {
            std::fprintf(stderr, "%s\n", outcome.error.toLocal8Bit().constData());
            return outcome.status;
        }
        std::fwrite(outcome.csv.constData(), 1, std::size_t(outcome.csv.size()), stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
    }
    if (options.discoverRequest) {
        // No lock: ip.ini is only read, to leave out what it lists.
        const DiscoverOutcome outcome = RunDiscover(options.workingFolder, *options.discoverRequest);
        std::fputs(outcome.messages.toLocal8Bit().constData(), stderr);
        std::fwrite(outcome.lines.constData(), 1, std::size_t(outcome.lines.size()), stdout);
        return std::fflush(stdout) == 0 ? outcome.status : ExitFailure;
    }
    if (options.prometheusRules) {
        // No lock either: the files are only read.
        const PrometheusRulesOutcome outcome = RunPrometheusRules(options.workingFolder, options.instanceName);
        std::fputs(outcome.messages.toLocal8Bit().constData(), stderr);
        if (outcome.status != ExitOk)
            return outcome.status;
        std::fwrite(outcome.rules.constData(), 1, std::size_t(outcome.rules.size()), stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
    }
    return std::nullopt;
}
