#include "app/headless_run.h"

#include "app/headless_monitor.h"
#include "app/metrics_start.h"
#include "app/alarm_start.h"
#include "app/termination_signals.h"

#include <QCoreApplication>

#include <cstdio>

int RunHeadless(int& argc, char** argv, const CommandLineOptions& options)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Dravon5 checker"));

    MonitorState state;
    SystemClock clock;
    HeadlessMonitor monitor(state, clock, options.workingFolder);
    TerminationSignals terminationSignals([&monitor](int) { monitor.Stop(); });
    if (!terminationSignals.ok()) {
        std::fprintf(stderr, "dravon5-checker: the signal handlers cannot be set up.\n");
        return ExitFailure;
    }
    bool metricsFailed = false;
    const auto metrics = StartMetrics(options, state, clock, monitor.Poll(), metricsFailed);
    if (metricsFailed)
        return ExitFailure;
    const auto alarmCommand = StartAlarmCommand(options, monitor.Alarms());
    monitor.Start();
    QCoreApplication::exec();
    return monitor.ExitStatus();
}
