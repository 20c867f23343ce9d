#include "alarm/alarm_command.h"

#include "alarm/alarm_text.h"

#include <QProcess>

#include <csignal>
#include <unistd.h>

namespace {

// The monitor ignores some signals (a closed pipe, a file grown too large);
// the alarm program starts with every signal as a program normally gets it.
// Runs in the child between fork and exec: only async-signal-safe calls.
void DefaultSignals()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A session, and so a process group, of its own: what the program
    // starts (a mail program that hangs) is ended with it, as one group.
    setsid();
}

// Ends what is left of a run: the program and everything it started that
// stayed in its group. A group already empty is no error.
void EndGroup(qint64 group)
{
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
}

} // namespace

AlarmCommand::AlarmCommand(const QString& program, std::FILE* messages, QObject* parent)
    : QObject(parent), program_(program), messages_(messages)
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (process_) {
            writeLine(QStringLiteral("A riasztási program (%1) %2 másodperc után sem ért véget, a program leállította.")
                          .arg(program_)
                          .arg(timeoutMs_ / 1000));
            EndGroup(group_);
            process_->kill();
        }
    });
}

AlarmCommand::~AlarmCommand()
{
    if (process_) {
        process_->disconnect(this);
        EndGroup(group_);
        process_->kill();
        process_->waitForFinished(1000);
        delete process_;
    }
}

void AlarmCommand::run(const AlarmChange& change)
{
    if (waiting_.size() >= MaxWaiting) {
        // A program that hangs every time must not make the monitor hold an
        // ever longer queue; the changes that do not fit are only counted out.
        if (!overflowTold_)
            writeLine(QStringLiteral("Túl sok riasztás vár a riasztási programra, a további változásokra nem indul."));
        overflowTold_ = true;
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    AddAlarmEnvironment(environment, change);
    AddMonitorName(environment, monitorName_);
    waiting_.push_back(std::move(environment));
    if (!process_)
        startNext();
}

void AlarmCommand::startNext()
{
    if (waiting_.empty()) {
        overflowTold_ = false;
        return;
    }
    process_ = new QProcess(this);
    process_->setProcessEnvironment(waiting_.front());
    waiting_.pop_front();
    // What the program writes goes where the monitor's own output goes.
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
    process_->setStandardInputFile(QProcess::nullDevice());
    process_->setChildProcessModifier(DefaultSignals);
    process_->setProgram(program_);
    process_->setArguments({});
    connect(process_, &QProcess::finished, this, &AlarmCommand::ended);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        writeLine(QStringLiteral("A riasztási program (%1) nem indítható: %2").arg(program_, process_->errorString()));
        ended();
    });
    deadline_.start(timeoutMs_);
    process_->start();
    // The child is forked by now (its group is its own id from the start);
    // the started signal would come only through the loop, and a monitor
    // ending before that must still end the group.
    group_ = process_->processId();
}

void AlarmCommand::ended()
{
    deadline_.stop();
    // A run is over when its program is: what it left running is ended
    // too, as a service manager ends a unit's last processes.
    EndGroup(group_);
    group_ = 0;
    if (process_) {
        process_->disconnect(this);
        process_->deleteLater();
        process_ = nullptr;
    }
    emit runEnded();
    startNext();
}

void AlarmCommand::writeLine(const QString& text)
{
    std::fprintf(messages_, "%s\n", text.toLocal8Bit().constData());
    std::fflush(messages_);
}
