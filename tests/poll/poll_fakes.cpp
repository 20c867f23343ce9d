#include "poll_fakes.h"

#include "core/app_error.h"

#include <QTimer>

#include <gtest/gtest.h>

Text ScriptedQuery::QueryText(const Text& host, const Text& community, const QByteArray& oid, int port)
{
    return Answer(QueryKind::Text, host, community, oid, port);
}

Text ScriptedQuery::QueryTenths(const Text& host, const Text& community, const QByteArray& oid, int port)
{
    return Answer(QueryKind::Tenths, host, community, oid, port);
}

Text ScriptedQuery::Answer(QueryKind kind, const Text& host, const Text& community, const QByteArray& oid,
                           int port)
{
    ++sent_;
    if (script_.empty()) {
        ADD_FAILURE() << "unexpected query " << oid.constData() << " to " << host.constData();
        return NoValue;
    }
    Exchange exchange = std::move(script_.front());
    script_.pop_front();
    EXPECT_EQ(exchange.oid, oid);
    EXPECT_EQ(exchange.kind == QueryKind::Tenths ? "tenths" : "text", kind == QueryKind::Tenths ? "tenths" : "text")
        << "for " << oid.constData();
    EXPECT_EQ(exchange.host, host) << "for " << oid.constData();
    EXPECT_EQ(exchange.community, community) << "for " << oid.constData();
    EXPECT_EQ(exchange.port, port) << "for " << oid.constData();
    if (exchange.whileWaiting)
        exchange.whileWaiting();
    if (exchange.cancel)
        throw PollCancelled();
    if (exchange.error)
        throw AppError(*exchange.error);
    return exchange.reply;
}

void ScriptedQueries::Ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid,
                          int port, Done done)
{
    ++sent_;
    order.push_back(device);
    if (shutDown_) {
        ++afterShutdown_;
        return;
    }
    auto& script = scripts_[device];
    if (script.empty()) {
        ADD_FAILURE() << "unexpected query " << oid.constData() << " to device " << device;
        return;
    }
    Exchange exchange = std::move(script.front());
    script.pop_front();
    EXPECT_EQ(exchange.oid, oid) << "device " << device;
    EXPECT_EQ(exchange.kind == QueryKind::Tenths ? "tenths" : "text", kind == QueryKind::Tenths ? "tenths" : "text")
        << "for " << oid.constData();
    EXPECT_EQ(exchange.host, host) << "for " << oid.constData();
    EXPECT_EQ(exchange.community, community) << "for " << oid.constData();
    EXPECT_EQ(exchange.port, port) << "for " << oid.constData();
    // A request asked anew drops the one outstanding on the device's channel.
    const int generation = ++generation_[device];
    QTimer::singleShot(0, &context_, [this, device, generation, exchange = std::move(exchange), done = std::move(done)] {
        if (generation != generation_[device] || shutDown_)
            return;
        if (exchange.whileWaiting)
            exchange.whileWaiting();
        if (generation != generation_[device] || shutDown_)
            return;
        QueryReply reply;
        reply.value = exchange.reply;
        reply.error = exchange.error;
        done(reply);
    });
}

void ScriptedQueries::Shutdown()
{
    shutDown_ = true;
}

std::size_t ScriptedQueries::Unused() const
{
    std::size_t unused = 0;
    for (const auto& [device, script] : scripts_)
        unused += script.size();
    return unused;
}

void FakeGrid::SetCell(int column, int row, const Text& text)
{
    cells[{column, row}] = text;
    events.push_back("set " + QByteArray::number(column) + " " + QByteArray::number(row) + " " + text);
}

Text FakeGrid::Cell(int column, int row) const
{
    const auto it = cells.find({column, row});
    return it == cells.end() ? Text() : it->second;
}

void FakeGrid::RepaintNow()
{
    events.push_back("repaint");
    if (onRepaint)
        onRepaint();
}

std::vector<Text> FakeGrid::Row(int row) const
{
    std::vector<Text> texts;
    for (int column = 0; column < GridColumns; ++column)
        texts.push_back(Cell(column, row));
    return texts;
}

void FakeShell::ShowMessage(const QString& text, MessageIcon icon)
{
    messages.push_back({text, icon});
    if (onShowMessage)
        onShowMessage();
}

void FakeShell::ShowDeviceError(const QString& text)
{
    deviceErrors.push_back(text);
    if (onShowMessage)
        onShowMessage();
}

void FakeShell::SetCaption(const QString& caption)
{
    captions.push_back({caption, state_.CaptionUpdating});
}

void FakeShell::ProcessMessages()
{
    ++processMessagesCalls;
    timerEnabledWhileProcessing = !timer.empty() && timer.back();
    if (onProcessMessages)
        onProcessMessages();
}

bool FakeLogStep::WriteLogRecord(const MonitorState& state, const ReadingSlots& readings)
{
    calls.push_back({state.CurrentRow, state.CurrentDevice, state.DeviceModel, readings});
    return result(state);
}
