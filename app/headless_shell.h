#pragma once

#include "core/app_shell.h"

#include <cstdio>

class QTimer;
class SnmpClient;

// The shell of a monitor without a window. Every message is one line on
// standard error instead of a box. Nobody is there to read a box and carry
// on, so every message ends the program with a failure status: a failed
// configuration file or log write as in the window, and also an error that
// halts polling, which in the window leaves it open but idle, and here would
// leave a service running that monitors nothing. Only a device's own error,
// after which the poll goes on, is a line and nothing more.
class HeadlessShell final : public AppShell {
public:
    HeadlessShell(QTimer& timer, SnmpClient& client, std::FILE* messages = stderr);

    void ShowMessage(const QString& text, MessageIcon icon) override;
    void ShowDeviceError(const QString& text) override;
    void SetTimerEnabled(bool enabled) override;
    void SetClientActive(bool active) override;
    // Stops the timer, cancels a query that is waiting and ends the event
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
    SnmpClient& client_;
    std::FILE* messages_;
    bool terminateRequested_ = false;
    bool failed_ = false;
};
