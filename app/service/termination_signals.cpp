#include "app/service/termination_signals.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};

// Written by the handler, so a plain int set before the handlers are
// installed and cleared after they are removed.
volatile sig_atomic_t signalWriteEnd = -1;

extern "C" void WriteSignalNumber(int number)
{
    const int savedErrno = errno;
    const int fd = signalWriteEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe already holds a wake-up; the byte may be dropped.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal))
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
    signalWriteEnd = writeEnd_;

    struct sigaction action{};
    action.sa_handler = WriteSignalNumber;
    sigemptyset(&action.sa_mask);
    for (int number : HandledSignals)
        sigaddset(&action.sa_mask, number);
    // Interrupted system calls carry on; the pipe does the rest.
    action.sa_flags = SA_RESTART;
    ok_ = true;
    for (int number : HandledSignals)
        ok_ = ::sigaction(number, &action, nullptr) == 0 && ok_;
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : HandledSignals)
        ::sigaction(number, &action, nullptr);
    signalWriteEnd = -1;
    notifier_.reset();
    if (readEnd_ >= 0)
        ::close(readEnd_);
    if (writeEnd_ >= 0)
        ::close(writeEnd_);
}

void TerminationSignals::drain()
{
    // Each signal that came is told once, in the order they came: a
    // SIGHUP just before a SIGTERM must not swallow the SIGTERM.
    unsigned char bytes[64];
    std::vector<int> came;
    ssize_t got;
    while ((got = ::read(readEnd_, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (std::find(came.begin(), came.end(), int(bytes[i])) == came.end())
                came.push_back(bytes[i]);
        }
    }
    if (!onSignal_)
        return;
    for (const int signal : came)
        onSignal_(signal);
}
