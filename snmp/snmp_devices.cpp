#include "snmp/snmp_devices.h"
#include "snmp/bytes_view.h"

#include "core/text_encoding.h"
#include "snmp/device_channel.h"
#include "snmp/query_replies.h"
#include "snmp/snmp_message.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string_view>

namespace {

std::int64_t WallNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The arrival of a datagram on the monotonic clock, from the system's wall
// clock stamp: as long before the read as the stamp is before the wall
// clock's reading then. Without a stamp, or with a wall clock set back in
// between, the read itself is the arrival.
std::chrono::steady_clock::time_point ArrivedAt(std::int64_t arrivedWallNs, std::chrono::steady_clock::time_point readAt,
                                                std::int64_t readAtWallNs)
{
    if (arrivedWallNs <= 0 || arrivedWallNs > readAtWallNs)
        return readAt;
    return readAt - std::chrono::nanoseconds(readAtWallNs - arrivedWallNs);
}

// A reply is judged by the same measure whichever channel it comes to.
static_assert(WireSocket::DatagramRoom == DeviceChannel::ReceiveBufferSize);

} // namespace

SnmpDevices::SnmpDevices(QObject* parent) : QObject(parent)
{
    // A coarse timer may fire a little early; silence must cost the full wait.
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &SnmpDevices::onDeadline);
    // Requests asked outside a pass over the replies (a poll's first ones,
    // a name looked up) go out together on the next pass of the event loop.
    flush_.setSingleShot(true);
    flush_.setInterval(0);
    connect(&flush_, &QTimer::timeout, this, &SnmpDevices::flush);
    outgoing_.reserve(Channels);
}

SnmpDevices::~SnmpDevices()
{
    for (int device = 0; device < Channels; ++device)
        drop(requests_[static_cast<std::size_t>(device)], device);
}

SnmpDevices::Request& SnmpDevices::at(int device)
{
    return requests_.at(static_cast<std::size_t>(device));
}

void SnmpDevices::ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid,
                      int port, Done done)
{
    if (shutDown_)
        return;
    Request& request = at(device);
    drop(request, device);
    request.kind = kind;
    request.host = host;
    request.community = community;
    request.oid = oid;
    request.port = port;
    request.done = std::move(done);

    if (!EncodeGetRequest(BytesView(community), BytesView(oid), request.datagram, oidScratch_)) {
        finishLater(device, BadOidReply(oid));
        return;
    }
    const LiteralHost literal = ReadLiteralHost(host);
    if (literal.failure) {
        finishLater(device, *literal.failure);
        return;
    }
    if (literal.address) {
        queue(device, *literal.address);
        return;
    }
    // A name is looked up afresh for every request, without waiting: the
    // answer comes through the event loop like a reply does.
    request.state = State::Resolving;
    const std::uint64_t id = request.askId;
    request.lookupId = QHostInfo::lookupHost(DisplayText(host), this, [this, device, id](const QHostInfo& info) {
        Request& asked = at(device);
        if (id != asked.askId || asked.state != State::Resolving)
            return;
        asked.lookupId = -1;
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                queue(device, address.toIPv4Address());
                return;
            }
        }
        finish(device, UnresolvedHostReply(asked.host));
    });
}

void SnmpDevices::queue(int device, std::uint32_t address)
{
    Request& request = at(device);
    if (request.port < 1 || request.port > 65535) {
        finishLater(device, BadPortReply(request.port));
        return;
    }
    request.peer = {address, static_cast<std::uint16_t>(request.port)};
    request.state = State::Queued;
    scheduleFlush();
}

void SnmpDevices::scheduleFlush()
{
    // A pass over replies or deadlines sends what it queued when it ends.
    if (!dispatching_ && !flush_.isActive())
        flush_.start();
}

void SnmpDevices::drop(Request& request, int device)
{
    if (request.state == State::Idle)
        return;
    // A request asked goes out, even when it is dropped before its batch
    // would have: the device sees the same datagrams whenever it is dropped.
    if (request.state == State::Queued && !shutDown_)
        flush();
    if (request.lookupId != -1) {
        QHostInfo::abortHostLookup(request.lookupId);
        request.lookupId = -1;
    }
    // The answer to a dropped request may still come: the device goes on
    // from another socket.
    retire(device);
    request.state = State::Idle;
    request.done = nullptr;
    ++request.askId;
}

void SnmpDevices::cancel(int device)
{
    drop(at(device), device);
}

void SnmpDevices::beginPoll()
{
    // Whatever comes to the sockets held now answers nothing asked from
    // now on; they are read and dropped until the poll's new socket is open.
    for (int device = 0; device < Channels; ++device)
        drop(requests_[static_cast<std::size_t>(device)], device);
    for (auto& wire : wires_) {
        wire->stale = true;
        for (Binding& binding : wire->bindings)
            binding.live = false;
    }
}

void SnmpDevices::shutdown()
{
    for (int device = 0; device < Channels; ++device)
        drop(requests_[static_cast<std::size_t>(device)], device);
    shutDown_ = true;
    deadline_.stop();
    flush_.stop();
    wires_.clear();
}

int SnmpDevices::openSockets() const
{
    return static_cast<int>(wires_.size());
}

std::uint16_t SnmpDevices::localPort(int device) const
{
    const Wire* wire = findWire(requests_.at(static_cast<std::size_t>(device)).wire);
    return wire ? wire->socket.localPort() : 0;
}

SnmpDevices::Wire* SnmpDevices::findWire(std::uint64_t id)
{
    for (auto& wire : wires_)
        if (wire->id == id)
            return wire.get();
    return nullptr;
}

const SnmpDevices::Wire* SnmpDevices::findWire(std::uint64_t id) const
{
    for (const auto& wire : wires_)
        if (wire->id == id)
            return wire.get();
    return nullptr;
}

SnmpDevices::Binding* SnmpDevices::liveBinding(int device)
{
    Wire* wire = findWire(at(device).wire);
    if (!wire)
        return nullptr;
    for (Binding& binding : wire->bindings)
        if (binding.device == device && binding.live)
            return &binding;
    return nullptr;
}

void SnmpDevices::retire(int device)
{
    if (Binding* binding = liveBinding(device))
        binding->live = false;
}

SnmpDevices::Wire* SnmpDevices::place(int device, int& error)
{
    Request& request = at(device);
    if (Binding* binding = liveBinding(device);
        binding && binding->peer == request.peer && binding->community == request.community)
        return findWire(request.wire);
    // Its address changed: what comes from the old one is no answer.
    retire(device);
    const auto taken = [&request](const Wire& wire) {
        return std::any_of(wire.bindings.begin(), wire.bindings.end(), [&request](const Binding& binding) {
            return binding.peer == request.peer && binding.community == request.community;
        });
    };
    Wire* place = nullptr;
    for (auto& wire : wires_) {
        if (!wire->stale && !taken(*wire)) {
            place = wire.get();
            break;
        }
    }
    if (!place)
        place = openWire(error);
    if (!place)
        return nullptr;
    place->bindings.push_back({request.peer, request.community, device, true});
    request.wire = place->id;
    return place;
}

SnmpDevices::Wire* SnmpDevices::openWire(int& error)
{
    auto wire = std::make_unique<Wire>();
    // Opened while every older socket still holds its port, so the system
    // gives this one another: nothing aimed at an older one reaches it.
    error = wire->socket.open();
    if (error)
        return nullptr;
    wire->id = nextWireId_++;
    wire->bindings.reserve(Channels);
    // Watched for as long as the socket is held: whatever comes while
    // nothing is asked is read and dropped at once.
    wire->notifier = std::make_unique<QSocketNotifier>(wire->socket.descriptor(), QSocketNotifier::Read);
    const std::uint64_t id = wire->id;
    connect(wire->notifier.get(), &QSocketNotifier::activated, this, [this, id] { onReadable(id); });
    wires_.push_back(std::move(wire));
    return wires_.back().get();
}

void SnmpDevices::closeWire(std::uint64_t id)
{
    std::erase_if(wires_, [id](const std::unique_ptr<Wire>& wire) { return wire->id == id; });
}

void SnmpDevices::flush()
{
    if (shutDown_)
        return;
    flush_.stop();
    const std::uint64_t firstNew = nextWireId_;
    for (int device = 0; device < Channels; ++device) {
        Request& request = requests_[static_cast<std::size_t>(device)];
        if (request.state != State::Queued)
            continue;
        int error = 0;
        if (!place(device, error)) {
            finishLater(device, socketFailure(error, request.host, request.port));
        }
    }
    if (nextWireId_ != firstNew) {
        // A socket that serves nobody any more goes once its successor is
        // open, never before: the successor cannot get its port.
        std::erase_if(wires_, [firstNew](const std::unique_ptr<Wire>& wire) {
            return wire->id < firstNew
                   && (wire->stale || std::none_of(wire->bindings.begin(), wire->bindings.end(),
                                                   [](const Binding& binding) { return binding.live; }));
        });
    }

    std::array<int, Channels> sending{};
    for (auto& wire : wires_) {
        outgoing_.clear();
        std::size_t count = 0;
        for (int device = 0; device < Channels; ++device) {
            const Request& request = requests_[static_cast<std::size_t>(device)];
            if (request.state == State::Queued && request.wire == wire->id) {
                outgoing_.push_back({request.peer, request.datagram});
                sending[count++] = device;
            }
        }
        std::size_t done = 0;
        bool retried = false;
        while (done < count) {
            const WireSocket::SendOutcome outcome =
                wire->socket.send(std::span<const WireSocket::Outgoing>(outgoing_).subspan(done));
            const Clock::time_point now = Clock::now();
            for (std::size_t i = done; i < done + outcome.sent; ++i)
                markSent(sending[i], now);
            done += outcome.sent;
            if (done == count)
                break;
            if (IsReportedRefusal(outcome.error) && !retried) {
                // Perhaps the refusal of an earlier datagram, to whichever
                // device: told to that one, and this one tried again.
                readRefusals(wire->id, true);
                retried = true;
                continue;
            }
            const int device = sending[done++];
            retried = false;
            Request& request = requests_[static_cast<std::size_t>(device)];
            if (outcome.error == ECONNREFUSED) {
                finishLater(device, QueryReply{});
            } else {
                retire(device);
                finishLater(device, socketFailure(outcome.error, request.host, request.port));
            }
        }
    }
}

void SnmpDevices::markSent(int device, Clock::time_point now)
{
    Request& request = at(device);
    request.state = State::Sent;
    request.deadline = now + std::chrono::milliseconds(std::max(receiveTimeout_, 0));
    armTimer(request.deadline);
}

void SnmpDevices::armTimer(Clock::time_point deadline)
{
    // Armed for the earliest deadline only; when it fires, it is armed
    // again for the next one still waiting.
    if (deadline_.isActive() && armedFor_ <= deadline)
        return;
    armedFor_ = deadline;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    deadline_.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
}

void SnmpDevices::onDeadline()
{
    if (dispatching_ || shutDown_)
        return;
    // What came in time but is still unread (the event loop was busy) is
    // read first, so that it answers its request rather than the deadline.
    std::vector<std::uint64_t> ids;
    ids.reserve(wires_.size());
    for (const auto& wire : wires_)
        ids.push_back(wire->id);
    for (const std::uint64_t id : ids) {
        onReadable(id);
        if (shutDown_)
            return;
    }
    dispatching_ = true;
    const Clock::time_point now = Clock::now();
    for (int device = 0; device < Channels && !shutDown_; ++device) {
        Request& request = requests_[static_cast<std::size_t>(device)];
        if (request.state == State::Sent && request.deadline <= now) {
            // Its answer may still come: the device goes on from another
            // socket.
            retire(device);
            finish(device, QueryReply{});
        }
    }
    dispatching_ = false;
    if (shutDown_)
        return;
    bool waiting = false;
    Clock::time_point next{};
    for (const Request& request : requests_) {
        if (request.state == State::Sent && (!waiting || request.deadline < next)) {
            next = request.deadline;
            waiting = true;
        }
    }
    if (waiting)
        armTimer(next);
    flush();
}

void SnmpDevices::onReadable(std::uint64_t id)
{
    Wire* wire = findWire(id);
    if (!wire)
        return;
    if (dispatching_) {
        // A reply handler runs an event loop of its own: the socket waits
        // for the pass under way to end instead of waking that loop again
        // and again.
        wire->notifier->setEnabled(false);
        return;
    }
    dispatching_ = true;
    for (;;) {
        if (const int error = wire->socket.receive(batch_)) {
            if (IsReportedRefusal(error)) {
                readRefusals(id, false);
                wire = findWire(id);
                if (!wire || shutDown_)
                    break;
                continue;
            }
            failWire(id, error);
            break;
        }
        const std::size_t count = batch_.count();
        const Clock::time_point readAt = Clock::now();
        const std::int64_t readAtWallNs = WallNs();
        if (count == 0) {
            // Woken by the error queue alone.
            readRefusals(id, false);
            break;
        }
        for (std::size_t i = 0; i < count && wire; ++i) {
            deliver(*wire, batch_.peer(i), batch_.bytes(i), batch_.tooLong(i),
                    ArrivedAt(batch_.arrivedNs(i), readAt, readAtWallNs));
            wire = shutDown_ ? nullptr : findWire(id);
        }
        if (!wire || count < WireSocket::BatchSize)
            break;
    }
    dispatching_ = false;
    if (shutDown_)
        return;
    for (auto& held : wires_)
        if (!held->notifier->isEnabled())
            held->notifier->setEnabled(true);
    flush();
}

int SnmpDevices::owner(const Wire& wire, WirePeer from, std::span<const std::uint8_t> bytes) const
{
    const Binding* only = nullptr;
    int places = 0;
    for (const Binding& binding : wire.bindings) {
        if (binding.peer == from) {
            only = &binding;
            ++places;
        }
    }
    if (places == 1)
        return only->live ? only->device : -1;
    if (places == 0)
        return -1;
    // Several devices at one agent: the community the agent echoes says
    // whose answer it is.
    std::span<const std::uint8_t> community;
    if (!ReadCommunity(bytes, community))
        return -1;
    const std::string_view echoed(reinterpret_cast<const char*>(community.data()), community.size());
    for (const Binding& binding : wire.bindings)
        if (binding.peer == from && BytesView(binding.community) == echoed)
            return binding.live ? binding.device : -1;
    return -1;
}

void SnmpDevices::deliver(Wire& wire, WirePeer from, std::span<const std::uint8_t> bytes, bool tooLong,
                          Clock::time_point arrived)
{
    // Only the device the peer belongs to on this socket can be answered,
    // and only while its request is out.
    const int device = owner(wire, from, bytes);
    if (device < 0)
        return;
    Request& request = at(device);
    if (request.state != State::Sent || request.wire != wire.id)
        return;
    // Came after its deadline: too late, however soon it is read, and the
    // deadline's pass gives the request up. One that came in time is taken
    // even when a busy event loop reads it late.
    if (request.deadline < arrived)
        return;
    if (tooLong) {
        retire(device);
        finish(device, socketFailure(EMSGSIZE, request.host, request.port));
        return;
    }
    // Not an answer to this question: the wait goes on.
    if (std::optional<QueryReply> answer = ReadAnswer(bytes, request.oid, request.kind))
        finish(device, std::move(*answer));
}

void SnmpDevices::readRefusals(std::uint64_t id, bool later)
{
    WireSocket::Refusal refusal;
    for (Wire* wire = findWire(id); wire && !shutDown_ && wire->socket.readError(refusal); wire = findWire(id)) {
        if (!refusal.hard)
            continue;   // noted by the route; the wait goes on
        // What refuses one datagram to the peer refuses every one: each
        // device waiting there is told.
        for (int device = 0; device < Channels && !shutDown_; ++device) {
            Request& request = requests_[static_cast<std::size_t>(device)];
            const Binding* binding = request.state == State::Sent ? liveBinding(device) : nullptr;
            if (!binding || request.wire != id || !(binding->peer == refusal.peer))
                continue;
            QueryReply reply;
            // Refused: no agent listens there, which is no answer ("---").
            if (refusal.error != ECONNREFUSED) {
                retire(device);
                reply = socketFailure(refusal.error, request.host, request.port);
            }
            if (later)
                finishLater(device, std::move(reply));
            else
                finish(device, std::move(reply));
        }
    }
}

void SnmpDevices::failWire(std::uint64_t id, int error)
{
    for (int device = 0; device < Channels && !shutDown_; ++device) {
        Request& request = requests_[static_cast<std::size_t>(device)];
        if (request.state == State::Sent && request.wire == id) {
            retire(device);
            finishLater(device, socketFailure(error, request.host, request.port));
        }
    }
    closeWire(id);
}

void SnmpDevices::finish(int device, QueryReply reply)
{
    Request& request = at(device);
    Done done = std::move(request.done);
    request.done = nullptr;
    request.state = State::Idle;
    ++request.askId;
    if (done)
        done(reply);
}

void SnmpDevices::finishLater(int device, QueryReply reply)
{
    // Replies are handed over from the event loop only, never from inside
    // Ask, so the asker never sees its own call come back into it.
    Request& request = at(device);
    request.state = State::Failing;
    const std::uint64_t id = request.askId;
    QMetaObject::invokeMethod(
        this,
        [this, device, id, reply = std::move(reply)]() mutable {
            const Request& failing = at(device);
            if (failing.askId == id && failing.state == State::Failing)
                finish(device, std::move(reply));
        },
        Qt::QueuedConnection);
}
