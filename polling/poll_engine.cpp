#include "polling/poll_engine.h"

#include "core/app_error.h"
#include "polling/device_identification.h"
#include "polling/poll_captions.h"
#include "polling/port_text.h"
#include "polling/row_writers.h"

#include <algorithm>

PollEngine::PollEngine(MonitorState& state, DeviceQueries& queries, CellGrid& grid, AppShell& shell, LogStep& log,
                       const Clock* clock, QObject* parent)
    : QObject(parent), state_(state), queries_(queries), grid_(grid), shell_(shell), log_(log), clock_(clock)
{
    // Rows and records are written one per pass of the event loop: devices
    // whose turns end together (they often do) must not hold up the window
    // together.
    pace_.setSingleShot(true);
    pace_.setInterval(0);
    connect(&pace_, &QTimer::timeout, this, &PollEngine::Pace);
}

PollEngine::~PollEngine()
{
    for (const Turn& turn : turns_)
        if (!turn.over)
            queries_.Cancel(turn.device);
}

QDateTime PollEngine::Now() const
{
    return clock_ ? clock_->Now() : QDateTime::currentDateTime();
}

void PollEngine::Timer1Timer()
{
    // The timer is off while a poll runs, but a tick already queued, or one
    // delivered while a message box is open, must not start another poll;
    // once ending, nothing is polled again.
    if (pollState_ != PollState::Counting)
        return;

    if (!CountDownTick(state_, shell_))
        return;
    StartPoll();
}

void PollEngine::Stop()
{
    pollState_ = PollState::Ending;
    pace_.stop();
    for (const Turn& turn : turns_)
        if (!turn.over)
            queries_.Cancel(turn.device);
    queries_.Shutdown();
}

void PollEngine::StartPoll()
{
    pollState_ = PollState::Polling;
    ++poll_;
    shell_.SetTimerEnabled(false);
    emit PollStarted();

    // Rows beyond the stored ones have nowhere to go.
    const int devices = std::min(state_.DeviceCount, MaxDevices);
    turns_.assign(static_cast<std::size_t>(std::max(devices, 0)), Turn{});
    rowsWaiting_.clear();
    nextRecord_ = 0;
    if (devices > 0) {
        state_.CaptionUpdating = true;
        shell_.SetCaption(PollCaption);
        state_.CaptionUpdating = false;
    }
    for (int device = 0; device < devices && pollState_ == PollState::Polling; ++device) {
        turns_[static_cast<std::size_t>(device)].device = device;
        AskNext(turns_[static_cast<std::size_t>(device)]);
    }
    if (pollState_ == PollState::Polling)
        pace_.start();
}

void PollEngine::AskNext(Turn& turn)
{
    if (shell_.TerminateRequested()) {
        Stop();
        return;
    }
    QueryKind kind = QueryKind::Text;
    QByteArray oid;
    switch (turn.step) {
    case Step::Name:
        oid = NameOid;
        break;
    case Step::Description:
        oid = DescriptionOid;
        break;
    case Step::ObjectId:
        oid = ObjectIdOid;
        break;
    case Step::Readout:
        kind = turn.entries[turn.next].kind;
        oid = turn.entries[turn.next].oid;
        break;
    }
    const auto device = static_cast<std::size_t>(turn.device);
    int port = 0;
    try {
        // Converted before every request, so a bad port fails only this
        // device, and before anything is sent to it.
        port = PortFromText(state_.DeviceTable[PortField][device]);
    } catch (const AppError& error) {
        FailTurn(turn, error.message());
        return;
    }
    state_.ValueFontColor = 0x000000;
    const int index = turn.device;
    const quint64 poll = poll_;
    queries_.Ask(index, kind, state_.DeviceTable[HostField][device], state_.DeviceTable[CommunityField][device], oid,
                 port, [this, index, poll](const QueryReply& reply) { OnReply(index, poll, reply); });
}

void PollEngine::OnReply(int device, quint64 poll, const QueryReply& reply)
{
    if (poll != poll_ || pollState_ != PollState::Polling)
        return;
    Turn& turn = turns_.at(static_cast<std::size_t>(device));
    if (turn.over)
        return;
    if (reply.error) {
        FailTurn(turn, *reply.error);
        return;
    }
    switch (turn.step) {
    case Step::Name:
        turn.readings[0] = reply.value;
        turn.step = Step::Description;
        break;
    case Step::Description:
        turn.description = reply.value;
        turn.step = Step::ObjectId;
        break;
    case Step::ObjectId:
        Recognised(turn, reply.value);
        if (turn.over)
            return;
        break;
    case Step::Readout:
        // Each result is kept as soon as it arrives, so a failure later in
        // the readout leaves the earlier readings in place.
        turn.readings[turn.next + 1] = reply.value;
        if (++turn.next == turn.entries.size()) {
            EndTurn(turn);
            return;
        }
        break;
    }
    AskNext(turn);
}

void PollEngine::Recognised(Turn& turn, const Text& objectId)
{
    RecogniseDevice(state_, turn.device, turn.description, objectId);
    turn.model = state_.DeviceModel;
    turn.generation = state_.MibGeneration;
    turn.answered = turn.readings[0] != NoValue;
    turn.entries = turn.answered ? SensorEntries(turn.model, turn.generation) : std::span<const SensorEntry>();
    if (turn.entries.empty()) {
        EndTurn(turn);
        return;
    }
    turn.step = Step::Readout;
    turn.next = 0;
}

void PollEngine::Select(const Turn& turn)
{
    state_.CurrentDevice = turn.device;
    state_.CurrentRow = turn.device + 1;
    state_.DeviceModel = turn.model;
    state_.MibGeneration = turn.generation;
}

void PollEngine::EndTurn(Turn& turn)
{
    turn.over = true;
    rowsWaiting_.push_back(turn.device);
    if (!pace_.isActive() && !pacing_)
        pace_.start();
}

void PollEngine::WriteRow(Turn& turn)
{
    Select(turn);
    if (turn.answered) {
        state_.LastReplyOk = true;
        WriteReadingRow(state_, grid_, turn.readings);
    } else {
        WriteFailureRow(state_, grid_, turn.readings);
    }
    turn.ended = true;
    emit RowReady(turn.device);
}

void PollEngine::FailTurn(Turn& turn, const QString& message)
{
    queries_.Cancel(turn.device);
    // Whatever the turn had read is dropped: the device is shown and logged
    // as silent, under the model it was last recognised as, so its record
    // keeps its place among the others.
    FallBackToRecognised(state_, turn.device);
    turn.model = state_.DeviceModel;
    turn.generation = state_.MibGeneration;
    turn.answered = false;
    turn.readings.fill(Text());
    turn.readings[0] = NoValue;
    turn.error = message;
    EndTurn(turn);
}

void PollEngine::Pace()
{
    // A record written here may open a message box, whose own loop may run
    // this again: the pass under way finishes first.
    if (pacing_ || pollState_ != PollState::Polling)
        return;
    pacing_ = true;
    if (!rowsWaiting_.empty()) {
        Turn& turn = turns_.at(static_cast<std::size_t>(rowsWaiting_.front()));
        rowsWaiting_.erase(rowsWaiting_.begin());
        WriteRow(turn);
    } else if (nextRecord_ < turns_.size() && turns_[nextRecord_].ended) {
        if (!WriteRecord()) {
            pacing_ = false;
            return;
        }
    }
    pacing_ = false;
    if (pollState_ != PollState::Polling)
        return;
    if (!rowsWaiting_.empty() || (nextRecord_ < turns_.size() && turns_[nextRecord_].ended))
        pace_.start();
    else if (nextRecord_ == turns_.size())
        EndPoll();
}

bool PollEngine::WriteRecord()
{
    const Turn& turn = turns_[nextRecord_];
    Select(turn);
    if (!log_.WriteLogRecord(state_, turn.readings)) {
        // The failure has been reported and the end requested.
        Stop();
        return false;
    }
    ++nextRecord_;
    const DeviceTurn done{turn.device, turn.answered, turn.model, turn.generation, turn.readings, Now()};
    emit RecordReady(done);
    if (turn.error) {
        // Whoever shows it (a box that blocks nothing, a line on standard
        // error) does not hold up the poll: the other devices go on being
        // asked, and the next poll tries this device again.
        emit DeviceError(turn.device, ErrorBoxText(*turn.error));
    }
    return true;
}

void PollEngine::EndPoll()
{
    // The turns stay until the next poll: the reply handler that ended the
    // last one still looks at it.
    state_.CurrentRow = 1;
    state_.CurrentDevice = 0;
    // Reset before the timer runs again, so the next tick counts from zero.
    state_.TickCount = 0;
    pollState_ = PollState::Counting;
    shell_.SetTimerEnabled(true);
    const QDateTime at = Now();
    emit PollFinished(at);
}
