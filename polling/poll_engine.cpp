#include "polling/poll_engine.h"

#include "core/app_error.h"
#include "core/text_encoding.h"
#include "polling/port_text.h"
#include "polling/row_builder.h"

#include <algorithm>

PollEngine::PollEngine(DeviceQueries& queries, const Clock& clock, QObject* parent)
    : QObject(parent), queries_(queries), clock_(clock)
{
    // Rows and records are told on a pass of the event loop of their own,
    // never from inside the reply that ended a turn: the turns that end
    // together (they often do) are told together, once, and their records
    // go out in one write.
    pace_.setSingleShot(true);
    pace_.setInterval(0);
    connect(&pace_, &QTimer::timeout, this, &PollEngine::pace);
}

PollEngine::~PollEngine()
{
    for (const Turn& turn : turns_)
        if (!turn.over)
            queries_.cancel(turn.device);
}

void PollEngine::setRecordWriter(RecordWriter writer)
{
    if (!writer) {
        writeRecords_ = nullptr;
        return;
    }
    writeRecords_ = [writer = std::move(writer)](std::span<const DeviceTurn> turns) {
        RecordsWritten outcome;
        for (const DeviceTurn& turn : turns) {
            if (!writer(turn)) {
                outcome.failed = true;
                break;
            }
            ++outcome.written;
        }
        return outcome;
    };
}

void PollEngine::setDevices(const std::vector<DeviceAddress>& devices)
{
    // The turns under way look their devices up by line: a list that
    // changes under them would send a turn to another device, or past the
    // end. It is taken once the poll has ended.
    if (pollState_ == PollState::Polling) {
        pendingDevices_ = devices;
        return;
    }
    // A device is its host, port and community, not its line: one that
    // moved to another line keeps what it was recognised as, a new one
    // starts afresh. Devices behind one address with different
    // communities (an agent serving several) are different devices: one
    // that never answered must not take the model of another.
    std::array<DeviceIdentity, MaxDevices> known{};
    const std::size_t count = std::min<std::size_t>(devices.size(), MaxDevices);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = 0; j < devices_.size(); ++j) {
            if (devices_[j].host == devices[i].host && devices_[j].port == devices[i].port
                && devices_[j].community == devices[i].community) {
                known[i] = known_[j];
                break;
            }
        }
    }
    known_ = known;
    devices_.assign(devices.begin(), devices.begin() + static_cast<std::ptrdiff_t>(count));
}

void PollEngine::stop()
{
    pollState_ = PollState::Ending;
    pace_.stop();
    for (const Turn& turn : turns_)
        if (!turn.over)
            queries_.cancel(turn.device);
    queries_.shutdown();
}

void PollEngine::startPoll()
{
    if (pollState_ != PollState::Counting)
        return;
    pollState_ = PollState::Polling;
    ++poll_;
    // A reply that comes after its time-out, or a datagram aimed at last
    // poll's socket, can then never be read as this poll's answer.
    queries_.beginPoll();
    emit pollStarted();

    const int devices = static_cast<int>(devices_.size());
    turns_.assign(static_cast<std::size_t>(devices), Turn{});
    rowsWaiting_.clear();
    nextRecord_ = 0;
    for (int device = 0; device < devices && pollState_ == PollState::Polling; ++device) {
        turns_[static_cast<std::size_t>(device)].device = device;
        askNext(turns_[static_cast<std::size_t>(device)]);
    }
    if (pollState_ == PollState::Polling)
        pace_.start();
}

void PollEngine::askNext(Turn& turn)
{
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
    const DeviceAddress& address = devices_[static_cast<std::size_t>(turn.device)];
    int port = 0;
    try {
        // Converted before every request, so a bad port fails only this
        // device, and before anything is sent to it.
        port = PortFromText(address.port);
    } catch (const AppError& error) {
        failTurn(turn, error.message(), QStringLiteral("a port (\"%1\") nem szám").arg(DisplayText(address.port)),
                 QStringLiteral("Írja a sor harmadik mezőjébe az eszköz UDP-portját számmal (általában 161), majd "
                                "indítsa újra a programot."));
        return;
    }
    const int index = turn.device;
    const quint64 poll = poll_;
    queries_.ask(index, kind, address.host, address.community, oid, port,
                 [this, index, poll](const QueryReply& reply) { onReply(index, poll, reply); });
}

void PollEngine::onReply(int device, quint64 poll, const QueryReply& reply)
{
    if (poll != poll_ || pollState_ != PollState::Polling)
        return;
    Turn& turn = turns_.at(static_cast<std::size_t>(device));
    if (turn.over)
        return;
    if (reply.error) {
        failTurn(turn, *reply.error, reply.cause, reply.remedy);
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
        recognised(turn, reply.value);
        if (turn.over)
            return;
        break;
    case Step::Readout:
        // Each result is kept as soon as it arrives, so a failure later in
        // the readout leaves the earlier readings in place.
        turn.readings[turn.next + 1] = reply.value;
        turn.numbers[turn.next + 1] = reply.number;
        if (++turn.next == turn.entries.size()) {
            endTurn(turn);
            return;
        }
        break;
    }
    askNext(turn);
}

void PollEngine::recognised(Turn& turn, const Text& objectId)
{
    identify(turn, RecogniseDevice(known_[static_cast<std::size_t>(turn.device)], turn.description, objectId));
    turn.answered = turn.readings[0] != NoValue;
    const DeviceModel* model = turn.answered ? turn.known : nullptr;
    turn.entries = model ? model->readout(turn.identity.generation) : std::span<const SensorEntry>();
    if (turn.entries.empty()) {
        endTurn(turn);
        return;
    }
    turn.step = Step::Readout;
    turn.next = 0;
}

void PollEngine::identify(Turn& turn, DeviceIdentity identity)
{
    turn.identity = std::move(identity);
    turn.known = FindModel(turn.identity.model);
}

void PollEngine::endTurn(Turn& turn)
{
    turn.over = true;
    // The moment of the reading: the record, the alarms and the alarm
    // program carry it, however long the record waits for earlier devices.
    turn.endedAt = clock_.now();
    rowsWaiting_.push_back(turn.device);
    if (!pace_.isActive() && !pacing_)
        pace_.start();
}

Text PollEngine::silentLabel(int device) const
{
    // Three silent devices on one host would all read "127.0.0.1": where
    // another device shares the host, the port tells them apart.
    const DeviceAddress& address = devices_[static_cast<std::size_t>(device)];
    for (std::size_t other = 0; other < devices_.size(); ++other) {
        if (static_cast<int>(other) != device && devices_[other].host == address.host)
            return address.host + ':' + address.port;
    }
    return address.host;
}

void PollEngine::tellRow(Turn& turn)
{
    const std::optional<GridRow> row = turn.answered
                                           ? ReadingRow(turn.identity.model, turn.readings)
                                           : FailureRow(turn.identity.model, turn.readings, silentLabel(turn.device));
    turn.ended = true;
    if (row)
        emit rowReady(turn.device, *row);
}

void PollEngine::failTurn(Turn& turn, const QString& message, const QString& cause, const QString& remedy)
{
    queries_.cancel(turn.device);
    // Whatever the turn had read is dropped: the device is shown and logged
    // as silent, under the model it was last recognised as, so its record
    // keeps its place among the others.
    identify(turn, FallBackIdentity(known_[static_cast<std::size_t>(turn.device)]));
    turn.answered = false;
    turn.readings.fill(Text());
    turn.readings[0] = NoValue;
    turn.numbers.fill(std::nullopt);
    turn.error = message;
    turn.cause = cause;
    turn.remedy = remedy;
    endTurn(turn);
}

void PollEngine::pace()
{
    // Whoever is told of a row or a record may run the event loop (a
    // message box of a test, say), which may run this again: the pass under
    // way finishes first.
    if (pacing_ || pollState_ != PollState::Polling)
        return;
    pacing_ = true;
    while (!rowsWaiting_.empty() && pollState_ == PollState::Polling) {
        Turn& turn = turns_.at(static_cast<std::size_t>(rowsWaiting_.front()));
        rowsWaiting_.erase(rowsWaiting_.begin());
        tellRow(turn);
    }
    if (pollState_ == PollState::Polling && nextRecord_ < turns_.size() && turns_[nextRecord_].ended) {
        if (!writeRecords()) {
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
        endPoll();
}

bool PollEngine::writeRecords()
{
    std::vector<DeviceTurn> due;
    for (std::size_t i = nextRecord_; i < turns_.size() && turns_[i].ended; ++i) {
        const Turn& turn = turns_[i];
        const DeviceAddress& address = devices_[static_cast<std::size_t>(turn.device)];
        DeviceTurn told;
        told.device = turn.device;
        told.host = address.host;
        told.answered = turn.answered;
        told.model = turn.identity.model;
        told.generation = turn.identity.generation;
        told.readings = turn.readings;
        told.at = turn.endedAt;
        // Everyone after reads the entry and the numbers, never the name.
        told.known = turn.known;
        if (told.answered && told.known)
            told.values = TurnValues(*told.known, turn.readings, turn.numbers);
        if (turn.error) {
            told.error = ErrorBoxText(*turn.error);
            told.cause = turn.cause;
            told.remedy = turn.remedy;
        }
        due.push_back(std::move(told));
    }
    const RecordsWritten outcome =
        writeRecords_ ? writeRecords_(due) : RecordsWritten{due.size(), false};
    if (pollState_ != PollState::Polling)
        return false;
    const std::size_t written = std::min(outcome.written, due.size());
    for (std::size_t i = 0; i < written; ++i) {
        ++nextRecord_;
        emit recordReady(due[i]);
        if (pollState_ != PollState::Polling)
            return false;
    }
    if (outcome.failed || written < due.size()) {
        // Whoever writes tells why; the end is on its way.
        emit recordFailed();
        stop();
        return false;
    }
    return true;
}

void PollEngine::endPoll()
{
    // The turns stay until the next poll: the reply handler that ended the
    // last one still looks at it.
    pollState_ = PollState::Counting;
    if (pendingDevices_) {
        const std::vector<DeviceAddress> devices = std::move(*pendingDevices_);
        pendingDevices_.reset();
        setDevices(devices);
    }
    emit pollFinished(clock_.now());
}
