/*
 * Plays the devices for the poll engine's tests and keeps what the engine reports. A request takes
 * the next exchange from its device's script, is compared with it, and is answered later from the
 * event loop, provided the device's generation number has not moved on meanwhile. The rig joins
 * these queries, a log and a watch to one engine; the remaining functions build expected values
 * and print rows that differ. No reply arrives unless the event loop runs.
 */
#include "poll_fakes.h"

#include "polling/sensor_values.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

void ScriptedQueries::ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid,
                          int port, Done done)
{
    // Counted before any check, so sent() includes unexpected requests and those asked after
    // shutdown.
    ++sent_;
    order.push_back(device);
    if (shutDown_) {
        ++afterShutdown_;
        return;
    }
    auto& script = scripts_[device];
    if (script.empty()) {
        ADD_FAILURE() << "unexpected query " << oid.constData() << " to device " << device;
        // The request is dropped without calling done, so the asker hears nothing more about it.
        return;
    }
    auto exchange = std::make_shared<Exchange>(std::move(script.front()));
    // The exchange is used up before the comparisons. A request that differs fails the test but
    // still gets its reply, and the later ones stay in step.
    script.pop_front();
    EXPECT_EQ(exchange->oid, oid) << "device " << device;
    EXPECT_EQ(exchange->kind == QueryKind::Tenths ? "tenths" : "text", kind == QueryKind::Tenths ? "tenths" : "text")
        << "for " << oid.constData();
    EXPECT_EQ(exchange->host, host) << "for " << oid.constData();
    EXPECT_EQ(exchange->community, community) << "for " << oid.constData();
    EXPECT_EQ(exchange->port, port) << "for " << oid.constData();
    // A request asked anew drops the one outstanding on the device's channel.
    const int generation = ++generation_[device];
    deliver(device, generation, std::move(exchange), std::move(done));
}

void ScriptedQueries::deliver(int device, int generation, std::shared_ptr<Exchange> exchange, Done done)
{
    QTimer::singleShot(0, &context_, [this, device, generation, exchange, done = std::move(done)] {
        // A request asked as generation 3 is dropped once a cancel, a new request or a new poll
        // has made it 4.
        if (generation != generation_[device] || shutDown_)
            return;
        if (exchange->heldUntil && !exchange->heldUntil()) {
            // Waiting again keeps the original generation, so a held reply can still be overtaken.
            deliver(device, generation, exchange, done);
            return;
        }
        if (exchange->whileWaiting)
            exchange->whileWaiting();
        // The hook may itself cancel, shut down or start a poll, so the check made before it no
        // longer holds.
        if (generation != generation_[device] || shutDown_)
            return;
        QueryReply reply;
        reply.value = exchange->reply;
        reply.error = exchange->error;
        // The channel reads a reading's number beside its text.
        if (exchange->kind == QueryKind::Tenths && !exchange->error)
            reply.number = SensorNumber(exchange->reply, QLocale(QLocale::Hungarian, QLocale::Hungary));
        done(reply);
    });
}

void ScriptedQueries::beginPoll()
{
    ++pollsBegun_;
    // Only devices already asked or cancelled have an entry here; the others have no reply
    // outstanding.
    for (auto& [device, generation] : generation_)
        ++generation;
}

void ScriptedQueries::shutdown()
{
    shutDown_ = true;
}

std::size_t ScriptedQueries::unused() const
{
    std::size_t unused = 0;
    for (const auto& [device, script] : scripts_)
        unused += script.size();
    return unused;
}

EngineWatch::EngineWatch(PollEngine& engine)
{
    // These connections name no receiver to end them, so the watch must stay in place for as long
    // as the engine can emit.
    QObject::connect(&engine, &PollEngine::pollStarted, [this] { ++pollsStarted; });
    QObject::connect(&engine, &PollEngine::rowReady, [this](int device, const GridRow& row) {
        rows[device] = row;
        rowOrder.push_back(device);
    });
    QObject::connect(&engine, &PollEngine::recordReady, [this](const DeviceTurn& turn) {
        ready.push_back(turn);
        if (!turn.error.isEmpty())
            errors.emplace_back(turn.device, turn.error);
    });
    QObject::connect(&engine, &PollEngine::pollFinished, [this](const QDateTime& at) { pollsFinished.push_back(at); });
}

std::vector<QString> EngineWatch::errorTexts() const
{
    std::vector<QString> texts;
    for (const auto& [device, text] : errors)
        texts.push_back(text);
    return texts;
}

EngineRig::EngineRig()
{
    // The writer keeps a pointer to log, which exists by now because members are built before this
    // body runs.
    engine.setRecordWriter(log.writer());
}

bool EngineRig::poll()
{
    engine.startPoll();
    // Waits at most ten seconds, and returns at once if no poll is under way.
    return QTest::qWaitFor([this] { return !engine.isPolling(); }, 10000);
}

void EngineRig::settle()
{
    // One reply may lead to another request, whose reply needs a further pass.
    for (int pass = 0; pass < 50; ++pass)
        QCoreApplication::processEvents();
}

DeviceAddress TestDevice(int index, const Text& port)
{
    return DeviceAddress{"10.0.0." + QByteArray::number(index + 1), "c" + QByteArray::number(index), port};
}

GridRow RowOf(const std::vector<Text>& texts, CellStyle style)
{
    EXPECT_EQ(std::size_t(GridColumns), texts.size());
    GridRow row;
    // Bounded by both sizes, so a list of the wrong length is reported above without overrunning
    // the row.
    for (std::size_t column = 0; column < texts.size() && column < row.texts.size(); ++column)
        row.texts[column] = texts[column];
    row.styles.fill(style);
    return row;
}

void PrintTo(const GridRow& row, std::ostream* os)
{
    *os << "{";
    for (std::size_t column = 0; column < row.texts.size(); ++column) {
        *os << (column ? ", " : "");
        PrintTo(row.texts[column], os);
        *os << " ";
        PrintTo(row.styles[column], os);
    }
    *os << "}";
}

void PrintTo(const CellStyle& style, std::ostream* os)
{
    *os << QByteArray::number(style.background, 16).constData() << "/"
        << QByteArray::number(style.text, 16).constData();
}
