#include "app/service/monitor_program.h"

#include "app/service/termination_signals.h"
#include "app/service/web_serving.h"
#include "core/path_bytes.h"
#include "core/quiet_qt_messages.h"
#include "core/write_signals.h"
#include "monitor/monitor.h"
#include "webface/web_face.h"

#include <csignal>
#include <cstdio>

ProgramStart StartProgram(int argc, char** argv)
{
    qInstallMessageHandler(QuietQtMessages);
    // Before anything writes: a failed write is then reported, not fatal.
    IgnoreWriteSignals();

    // Read before any application object exists: the headless monitor must
    // not create one that needs a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << ArgumentText(QByteArray(argv[i]));
    CommandLine commandLine = ParseCommandLine(arguments, CurrentFolder(), DataHomeFromEnvironment());
    if (!commandLine.run) {
        std::FILE* out = commandLine.outputToStderr ? stderr : stdout;
        std::fputs(commandLine.output.toLocal8Bit().constData(), out);
        return {std::nullopt, commandLine.exitStatus};
    }
    return {std::move(commandLine.options), ExitOk};
}

MonitorProgram::MonitorProgram(const CommandLineOptions& options)
    : options_(options)
    , lock_(options.workingFolder)
{
    // The configuration files and the log folder are found in the working
    // folder: the one given, or the folder the program was started in.
    if (lock_.mayRun())
        monitor_ = std::make_unique<Monitor>(options_.workingFolder, wall_, steady_);
}

// The signals go back to their default handling before the monitor ends.
MonitorProgram::~MonitorProgram()
{
    signals_.reset();
    // The face follows the monitor and reads its history: it goes first.
    web_.reset();
    monitor_.reset();
}

bool MonitorProgram::watchSignals(std::function<void()> end, std::function<void()> reload)
{
    Monitor* monitor = monitor_.get();
    signals_ = std::make_unique<TerminationSignals>(
        [this, monitor, end = std::move(end), reload = std::move(reload)](int signal) {
            if (signal == SIGUSR1) {
                monitor->acknowledgeAlarms(QStringLiteral("SIGUSR1"));
                return;
            }
            if (signal != SIGHUP) {
                end();
                return;
            }
            if (reload)
                reload();
            else
                monitor->reload();
            if (web_)
                ReloadWebConfigIfAsked(*web_, options_);
        });
    return signals_->ok();
}

bool MonitorProgram::serve()
{
    monitor_->setInstanceName(options_.instanceName);
    if (options_.metrics) {
        web_ = std::make_unique<WebFace>(*monitor_, wall_, steady_);
        if (!ServeWebIfAsked(*web_, options_)) {
            web_.reset();
            return false;
        }
    }
    monitor_->setAlarmProgram(options_.alarmProgram);
    return true;
}

QString MonitorProgram::webAddress() const
{
    return web_ ? web_->address() : QString();
}

bool MonitorProgram::webTls() const
{
    return web_ && web_->isTls();
}

MonitorStart MonitorProgram::withServing(MonitorStart start) const
{
    start.metricsAddress = webAddress();
    start.metricsTls = webTls();
    return start;
}
