#pragma once

#include "core/app_shell.h"

#include <string>
#include <vector>

// An application shell that only notes what was asked of it, in order.
class RecordingShell : public AppShell {
public:
    void ShowMessage(const QString& text, MessageIcon icon) override
    {
        events.push_back(std::string(icon == MessageIcon::None ? "message: " : "error message: ") + text.toStdString());
    }
    void SetTimerEnabled(bool enabled) override { events.push_back(enabled ? "timer on" : "timer off"); }
    void SetClientActive(bool active) override { events.push_back(active ? "client active" : "client inactive"); }
    void RequestTerminate() override
    {
        terminateRequested = true;
        events.push_back("terminate");
    }
    bool TerminateRequested() const override { return terminateRequested; }
    void SetCaption(const QString& caption) override { events.push_back("caption: " + caption.toStdString()); }
    void ProcessMessages() override { events.push_back("process messages"); }

    std::vector<std::string> events;
    bool terminateRequested = false;
};

// What a loader that gives up leaves behind: the message box without an
// icon, then the timer off, the client inactive and the end requested.
inline std::vector<std::string> StopEvents(const QString& message)
{
    return {"message: " + message.toStdString(), "timer off", "client inactive", "terminate"};
}

// No message at all for nullptr, else the stop sequence with that text.
inline std::vector<std::string> ExpectedEvents(const char* message)
{
    if (message == nullptr)
        return {};
    return StopEvents(QString::fromUtf8(message));
}
