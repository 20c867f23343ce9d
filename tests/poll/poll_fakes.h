#pragma once

#include "config/monitor_config.h"
#include "core/device_queries.h"
#include "polling/device_turn.h"
#include "polling/grid_row.h"
#include "polling/poll_engine.h"
#include "tests/support/print_to.h"
#include "tests/support/test_clock.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One expected request and what the device does with it.
struct Exchange {
    Text host;
    Text community;
    int port = 0;
    QueryKind kind = QueryKind::Text;
    QByteArray oid;
    Text reply = NoValue;
    std::optional<QString> error;       // handed over instead of a value
    // Runs from the event loop just before the reply is handed over.
    std::function<void()> whileWaiting;
    // The reply is held back, pass after pass of the event loop, until this
    // is true: a device that takes longer than the others.
    std::function<bool()> heldUntil;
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

// The asynchronous queries the poll engine asks, scripted: one queue of
// expected requests per device. Each reply (or error) is handed over from the
// event loop, never from inside Ask, as the real channels do; a cancelled or
// shut-down device's reply is never handed over, nor one asked before the
// poll that is now under way.
class ScriptedQueries : public DeviceQueries {
public:
    void expect(int device, Exchange exchange) { scripts_[device].push_back(std::move(exchange)); }
    void ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
             Done done) override;
    void cancel(int device) override { ++generation_[device]; }
    void beginPoll() override;
    void shutdown() override;

    std::size_t unused() const;
    int sent() const { return sent_; }
    int pollsBegun() const { return pollsBegun_; }
    // Requests asked after Shutdown (none may be).
    int askedAfterShutdown() const { return afterShutdown_; }
    bool isShutDown() const { return shutDown_; }
    // The devices in the order their requests were asked.
    std::vector<int> order;

private:
    void deliver(int device, int generation, std::shared_ptr<Exchange> exchange, Done done);

    std::map<int, std::deque<Exchange>> scripts_;
    std::map<int, int> generation_;
    QObject context_;
    int sent_ = 0;
    int pollsBegun_ = 0;
    int afterShutdown_ = 0;
    bool shutDown_ = false;
};

// The log as the engine sees it: every record it is handed, and whether the
// write succeeds.
struct RecordingWriter {
    std::vector<DeviceTurn> records;
    // Called with each record after it is kept; false fails the write.
    std::function<bool(const DeviceTurn&)> result = [](const DeviceTurn&) { return true; };

    PollEngine::RecordWriter writer()
    {
        return [this](const DeviceTurn& turn) {
            records.push_back(turn);
            return result(turn);
        };
    }
};

// Everything an engine tells, kept for the test to look at.
class EngineWatch {
public:
    explicit EngineWatch(PollEngine& engine);

    // The last row each device was told, and the devices in the order their
    // rows came.
    std::map<int, GridRow> rows;
    std::vector<int> rowOrder;
    std::vector<DeviceTurn> ready;   // RecordReady, in order
    std::vector<std::pair<int, QString>> errors;
    int pollsStarted = 0;
    std::vector<QDateTime> pollsFinished;

    // The texts of the device errors, in order.
    std::vector<QString> errorTexts() const;
};

// One engine over scripted queries, its log and what it tells.
struct EngineRig {
    EngineRig();

    // Starts a poll and runs the event loop until it is over (ended or
    // stopped); false when it is not over in time.
    bool poll();
    // Runs what the event loop has due, pass after pass, so whatever would
    // still follow (a reply, a row, a record) has had its chance.
    void settle();

    ScriptedQueries queries;
    TestClock clock;
    PollEngine engine{queries, clock};
    RecordingWriter log;
    EngineWatch watch{engine};
};

// Devices on consecutive addresses 10.0.0.1, 10.0.0.2, ... with community
// "c<index>".
DeviceAddress TestDevice(int index, const Text& port = "161");

// A row of 14 texts in one style.
GridRow RowOf(const std::vector<Text>& texts, CellStyle style);

// A row that differs from the expected one shows its texts and, for each
// cell, its background/text colours in hex.
void PrintTo(const GridRow& row, std::ostream* os);
void PrintTo(const CellStyle& style, std::ostream* os);
