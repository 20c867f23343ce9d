#pragma once

#include "core/app_shell.h"
#include "core/monitor_state.h"
#include "core/cell_grid.h"
#include "core/log_step.h"
#include "polling/sensor_readout.h"
#include "core/device_queries.h"
#include "core/value_query.h"

#include <QObject>
#include <QString>

#include <deque>
#include <ostream>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// Readable failure output for messages and captions.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toUtf8().constData() << '"';
}

// One expected request and what the device does with it.
struct Exchange {
    Text host;
    Text community;
    int port = 0;
    QueryKind kind = QueryKind::Text;
    QByteArray oid;
    Text reply = NoValue;
    std::optional<QString> error;       // thrown as AppError instead of a reply
    bool cancel = false;                // thrown as PollCancelled instead of a reply
    std::function<void()> whileWaiting; // runs while the query waits
};

// One expected request and its canned reply.
inline Exchange MakeExchange(Text host, Text community, int port, QueryKind kind, QByteArray oid, Text reply)
{
    Exchange exchange;
    exchange.host = std::move(host);
    exchange.community = std::move(community);
    exchange.port = port;
    exchange.kind = kind;
    exchange.oid = std::move(oid);
    exchange.reply = std::move(reply);
    return exchange;
}

// A scripted agent: each query must be the next expected request; it gets
// the canned reply or error. Tests check at the end that all were used.
class ScriptedQuery : public ValueQuery {
public:
    void Expect(Exchange exchange) { script_.push_back(std::move(exchange)); }
    Text QueryText(const Text& host, const Text& community, const QByteArray& oid, int port) override;
    Text QueryTenths(const Text& host, const Text& community, const QByteArray& oid, int port) override;

    std::size_t Unused() const { return script_.size(); }
    int Sent() const { return sent_; }

private:
    Text Answer(QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port);
    std::deque<Exchange> script_;
    int sent_ = 0;
};

// The same script for the asynchronous queries the poll engine asks: one
// queue of expected requests per device. Each reply (or error) is handed over
// from the event loop, never from inside Ask, as the real channels do; a
// cancelled or shut-down device's reply is never handed over. An exchange's
// whileWaiting runs from the event loop while its reply is still due.
class ScriptedQueries : public DeviceQueries {
public:
    void Expect(int device, Exchange exchange) { scripts_[device].push_back(std::move(exchange)); }
    void Ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
             Done done) override;
    void Cancel(int device) override { ++generation_[device]; }
    void Shutdown() override;

    std::size_t Unused() const;
    int Sent() const { return sent_; }
    // Requests asked after Shutdown (none may be).
    int AskedAfterShutdown() const { return afterShutdown_; }
    bool IsShutDown() const { return shutDown_; }
    // The devices in the order their requests were asked.
    std::vector<int> order;

private:
    std::map<int, std::deque<Exchange>> scripts_;
    std::map<int, int> generation_;
    QObject context_;
    int sent_ = 0;
    int afterShutdown_ = 0;
    bool shutDown_ = false;
};

// The grid as a map of cells and a log of writes and repaints in order.
class FakeGrid : public CellGrid {
public:
    void SetCell(int column, int row, const Text& text) override;
    Text Cell(int column, int row) const override;
    void RepaintNow() override;

    // The row as its 14 texts.
    std::vector<Text> Row(int row) const;

    std::map<std::pair<int, int>, Text> cells;
    std::vector<QByteArray> events;   // "set <column> <row> <text>" or "repaint"
    std::function<void()> onRepaint;
};

class FakeShell : public AppShell {
public:
    explicit FakeShell(const MonitorState& state) : state_(state) {}

    void ShowMessage(const QString& text, MessageIcon icon) override;
    void ShowDeviceError(const QString& text) override;
    void SetTimerEnabled(bool enabled) override
    {
        timer.push_back(enabled);
        if (onTimerEnabled)
            onTimerEnabled(enabled);
    }
    void SetClientActive(bool active) override { clientActive.push_back(active); }
    void RequestTerminate() override { terminateRequested = true; }
    bool TerminateRequested() const override { return terminateRequested; }
    void SetCaption(const QString& caption) override;
    void ProcessMessages() override;

    struct Caption {
        QString text;
        bool captionUpdating;   // CaptionUpdating while it was set
    };
    struct Message {
        QString text;
        MessageIcon icon;
    };
    std::vector<Caption> captions;
    std::vector<Message> messages;
    std::vector<QString> deviceErrors;
    std::vector<bool> timer;
    std::vector<bool> clientActive;
    bool terminateRequested = false;
    int processMessagesCalls = 0;
    bool timerEnabledWhileProcessing = false;
    std::function<void()> onProcessMessages;
    std::function<void()> onShowMessage;   // also for a device error
    std::function<void(bool)> onTimerEnabled;

private:
    const MonitorState& state_;
};

class FakeLogStep : public LogStep {
public:
    bool WriteLogRecord(const MonitorState& state, const ReadingSlots& readings) override;

    struct Call {
        int currentRow;
        int currentDevice;
        Text model;
        ReadingSlots readings;
    };
    std::vector<Call> calls;
    std::function<bool(const MonitorState&)> result = [](const MonitorState&) { return true; };
};
