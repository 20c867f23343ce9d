#pragma once

#include <QString>

enum class MessageIcon { None, Error };

// What the steps need of the running application. The main window provides
// it; tests provide a recording fake.
class AppShell {
public:
    virtual ~AppShell() = default;

    // A modal box titled "Dravon5 checker" with an OK button; the text is
    // also written as one line to standard error.
    virtual void ShowMessage(const QString& text, MessageIcon icon) = 0;
    // An error of one device's turn: shown without stopping the poll, so the
    // other devices go on being polled. The window shows it in a box that
    // does not block; the plain form falls back to the ordinary message.
    virtual void ShowDeviceError(const QString& text) { ShowMessage(text, MessageIcon::Error); }
    virtual void SetTimerEnabled(bool enabled) = 0;
    virtual void SetClientActive(bool active) = 0;
    // Asks the application to end; it takes effect in the message loop.
    virtual void RequestTerminate() = 0;
    virtual bool TerminateRequested() const = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void ProcessMessages() = 0;
};

// The common ending of a failure the program cannot work around: the
// message, then the timer off, the client inactive and the quit requested.
inline void StopWithMessage(AppShell& shell, const QString& text)
{
    shell.ShowMessage(text, MessageIcon::None);
    shell.SetTimerEnabled(false);
    shell.SetClientActive(false);
    shell.RequestTerminate();
}
