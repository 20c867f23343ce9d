#include "poll_fakes.h"

#include "core/app_error.h"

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
