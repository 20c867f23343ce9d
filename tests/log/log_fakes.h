#pragma once

#include "core/app_shell.h"
#include "core/clock.h"
#include "core/monitor_state.h"

#include <QFile>
#include <QStringList>

#include <initializer_list>
#include <ostream>

// Readable failure output for the texts compared here.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toPercentEncoding(" ;:,.-/()%").toStdString() << '"';
}

// Wall time that moves only when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime now) : now_(std::move(now)) {}
    QDateTime Now() const override { return now_; }
    void set(const QDateTime& now) { now_ = now; }
    void advance(qint64 seconds) { now_ = now_.addSecs(seconds); }

private:
    QDateTime now_;
};

// Wall time that goes on by a second at every reading, so anything that
// reads it twice for one thing gets two different times.
class TickingClock final : public Clock {
public:
    explicit TickingClock(QDateTime start) : next_(std::move(start)) {}
    QDateTime Now() const override
    {
        const QDateTime now = next_;
        next_ = next_.addSecs(1);
        return now;
    }

private:
    mutable QDateTime next_;
};

// Records what the log asks of the application, in order.
class RecordingShell final : public AppShell {
public:
    void ShowMessage(const QString& text, MessageIcon icon) override
    {
        events << (icon == MessageIcon::None ? QStringLiteral("message: ") : QStringLiteral("error: ")) + text;
    }
    void SetTimerEnabled(bool enabled) override { events << QStringLiteral("timer %1").arg(enabled ? "on" : "off"); }
    void SetClientActive(bool active) override { events << QStringLiteral("client %1").arg(active ? "on" : "off"); }
    void RequestTerminate() override
    {
        terminate = true;
        events << QStringLiteral("terminate");
    }
    bool TerminateRequested() const override { return terminate; }
    void SetCaption(const QString& caption) override { events << QStringLiteral("caption: ") + caption; }
    void ProcessMessages() override {}

    QStringList events;
    bool terminate = false;
};

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// The lines, each ended by CR LF.
inline QByteArray CrLfLines(std::initializer_list<QByteArray> lines)
{
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

inline ReadingSlots MakeReadings(std::initializer_list<Text> values)
{
    ReadingSlots readings{};
    size_t k = 1;
    for (const Text& value : values)
        readings[k++] = value;
    return readings;
}

inline MonitorState StateFor(const Text& model)
{
    MonitorState state;
    state.DeviceModel = model;
    return state;
}
