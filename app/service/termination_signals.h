#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// SIGTERM, SIGINT, SIGHUP and SIGUSR1 turned into a call on the event loop's thread,
// which tells which signal came.
// The signal handler only writes the signal's number into a pipe, the one
// thing it may safely do; a socket notifier on the pipe's other end makes
// the call once control is in an event loop, so whatever the program was
// doing (a log record being written) is finished first. One instance at a
// time; the destructor gives the signals their default handling back.
class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up.
    bool ok() const { return ok_; }

private:
    void drain();

    std::function<void(int)> onSignal_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool ok_ = false;
};
