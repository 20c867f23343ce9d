#include "app/command_line.h"
#include "app/headless_run.h"
#include "app/program.h"
#include "core/quiet_qt_messages.h"
#include "app/metrics_start.h"
#include "app/alarm_start.h"
#include "core/path_bytes.h"
#include "core/write_signals.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietQtMessages);
    // Before anything writes: a failed write is then reported, not fatal.
    IgnoreWriteSignals();

    // Read before any application object exists: the headless monitor must
    // not create one that needs a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << ArgumentText(QByteArray(argv[i]));
    const CommandLine commandLine = ParseCommandLine(arguments, CurrentFolder(), DataHomeFromEnvironment());
    if (!commandLine.run) {
        std::FILE* out = commandLine.outputToStderr ? stderr : stdout;
        std::fputs(commandLine.output.toLocal8Bit().constData(), out);
        return commandLine.exitStatus;
    }
    if (commandLine.options.headless)
        return RunHeadless(argc, argv, commandLine.options);

    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);
    // Ties the window to the desktop entry that starts it.
    QGuiApplication::setDesktopFileName(QStringLiteral("dravon5-checker"));

    // The configuration files and the log folder are found in the working
    // folder: the one given, or the folder the program was started in.
    Program program(commandLine.options.workingFolder);
    bool metricsFailed = false;
    const auto metrics = StartMetrics(commandLine.options, program.state, program.clock, program.form.Poll(),
                                      metricsFailed);
    if (metricsFailed)
        return ExitFailure;
    const auto alarmCommand = StartAlarmCommand(commandLine.options, program.form.Alarms());
    program.form.show();
    return QApplication::exec();
}
