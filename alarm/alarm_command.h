#pragma once

#include "alarm/alarm_change.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <deque>

class QProcess;

// Runs the user's alarm program (--on-alarm) for each change: the program
// alone, with no arguments and never through a shell, the change's details
// in its environment only. One runs at a time; the changes that come
// meanwhile wait in a bounded queue, in order. Each run is a process group
// of its own, ended whole: when the program ends, when it takes longer than
// the time allowed, and when the monitor ends. Everything is started and watched from the
// event loop; nothing here waits.
class AlarmCommand final : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 30000;
    static constexpr std::size_t MaxWaiting = 100;

    explicit AlarmCommand(const QString& program, std::FILE* messages = stderr, QObject* parent = nullptr);
    ~AlarmCommand() override;

    void run(const AlarmChange& change);
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }
    // The monitor's name, told to the program with every change.
    void setMonitorName(const QString& name) { monitorName_ = name; }

    bool busy() const { return process_ != nullptr; }
    std::size_t waiting() const { return waiting_.size(); }

signals:
    // A run has ended, however it ended (killed, failed to start).
    void runEnded();

private:
    void startNext();
    void ended();
    void writeLine(const QString& text);

    QString program_;
    QString monitorName_;
    std::FILE* messages_;
    int timeoutMs_ = DefaultTimeoutMs;
    std::deque<QProcessEnvironment> waiting_;
    QProcess* process_ = nullptr;
    qint64 group_ = 0;   // the running program's process group (its id)
    QTimer deadline_;
    bool overflowTold_ = false;
};
