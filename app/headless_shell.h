#pragma once

#include "core/app_shell.h"

#include <cstdio>
#include <functional>

class QTimer;

// The shell of a monitor without a window. Every message is one line on
// standard error instead of a box. Nobody is there to read a box and carry
// on, so every message ends the program with a failure status: a failed
// configuration file or log write, as in the window. A device's own error,
// after which the poll goes on, is a line and nothing more.
class HeadlessShell final : public AppShell {
public:
    HeadlessShell(QTimer& timer, std::FILE* messages = stderr);

    // What ends the polling when the program ends: nothing more is sent.
    void SetStopPolling(std::function<void()> stop) { stopPolling_ = std::move(stop); }

    void ShowMessage(const QString& text, MessageIcon icon) override;
    void ShowDeviceError(const QString& text) override;
    void SetTimerEnabled(bool enabled) override;
    void SetClientActive(bool active) override;
    // Stops the timer and the polling, and ends the event
    // loop once control is back in it. Without a message before it (a
    // signal), the program ends with status 0.
    void RequestTerminate() override;
    bool TerminateRequested() const override { return terminateRequested_; }
    // The countdown and the poll caption have nowhere to go.
    void SetCaption(const QString&) override {}
    void ProcessMessages() override;

    // 0, or 1 once a message has ended the program.
    int ExitStatus() const { return failed_ ? 1 : 0; }

private:
    void WriteLine(const QString& text);

    QTimer& timer_;
    std::function<void()> stopPolling_;
    std::FILE* messages_;
    bool terminateRequested_ = false;
    bool failed_ = false;
};
