#pragma once

#include "app/service/command_line.h"
#include "app/service/folder_lock.h"
#include "core/clock.h"
#include "monitor/device_status.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Monitor;
class TerminationSignals;
class WebFace;

// The start both programs make before any application object exists: Qt's
// own messages kept quiet, a failed write reported rather than fatal, the
// command line read. A command line that only prints (--help, --version, a
// fault in it) is printed here and its status returned in exitStatus.
struct ProgramStart {
    std::optional<CommandLineOptions> options;
    int exitStatus = ExitOk;
};
ProgramStart StartProgram(int argc, char** argv);

// One monitor as both programs run it: the working folder's lock, the
// clocks, the signals, the web serving and the alarm program. The window and
// the headless run differ only in how they show what the monitor tells and
// in what ending means, so each subscribes to monitor() and hands its own
// ending to watchSignals.
class MonitorProgram {
public:
    // Takes the folder's lock; the monitor is made only when the lock lets
    // this copy run, so a second copy reads and writes nothing there.
    explicit MonitorProgram(const CommandLineOptions& options);
    ~MonitorProgram();
    MonitorProgram(const MonitorProgram&) = delete;
    MonitorProgram& operator=(const MonitorProgram&) = delete;

    // False when another copy holds the folder, or something else lies in
    // its lock file's place; refusal() says which.
    bool mayRun() const { return lock_.mayRun(); }
    QString refusal() const { return lock_.refusal(); }

    // Only when mayRun().
    Monitor& monitor() { return *monitor_; }

    // SIGHUP reads the files again (reload, or the monitor's own when none
    // is given) and then --web-config; SIGUSR1 acknowledges the alarms of
    // the moment; SIGTERM and SIGINT call end. False when the handlers
    // cannot be set up.
    bool watchSignals(std::function<void()> end, std::function<void()> reload = {});

    // The command line's instance name and alarm program given to the
    // monitor, and the web face (the page, its API and /metrics) served
    // when the command line asks for it. False, with the reason on
    // standard error, when the web address cannot be served: the program
    // then ends before anything is read or written.
    bool serve();

    // Where the web face serves ("127.0.0.1:9464") and whether with TLS;
    // empty when nothing is served.
    QString webAddress() const;
    bool webTls() const;
    // The monitor's start as the start line tells it: with where /metrics
    // is served.
    MonitorStart withServing(MonitorStart start) const;

private:
    const CommandLineOptions options_;
    FolderLock lock_;
    SystemClock wall_;
    SteadyClock steady_;
    std::unique_ptr<Monitor> monitor_;
    std::unique_ptr<WebFace> web_;   // with --metrics or --web
    std::unique_ptr<TerminationSignals> signals_;
};
