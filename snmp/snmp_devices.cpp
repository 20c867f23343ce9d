#include "snmp/snmp_devices.h"

#include "core/text_encoding.h"
#include "snmp/device_channel.h"
#include "snmp/query_replies.h"
#include "snmp/snmp_message.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace {

std::string_view View(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// A reply is judged by the same measure whichever channel it comes to.
static_assert(WireSocket::DatagramRoom == DeviceChannel::ReceiveBufferSize);

} // namespace

SnmpDevices::SnmpDevices(QObject* parent) : QObject(parent)
{
    // A coarse timer may fire a little early; silence must cost the full wait.
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &SnmpDevices::OnDeadline);
    // Requests asked outside a pass over the replies (a poll's first ones,
    // a name looked up) go out together on the next pass of the event loop.
    flush_.setSingleShot(true);
    flush_.setInterval(0);
    connect(&flush_, &QTimer::timeout, this, &SnmpDevices::Flush);
    outgoing_.reserve(Channels);
}

SnmpDevices::~SnmpDevices()
{
    for (int device = 0; device < Channels; ++device)
        Drop(requests_[static_cast<std::size_t>(device)], device);
}

SnmpDevices::Request& SnmpDevices::At(int device)
{
    return requests_.at(static_cast<std::size_t>(device));
}

void SnmpDevices::Ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid,
                      int port, Done done)
{
    if (shutDown_)
        return;
    Request& request = At(device);
    Drop(request, device);
    request.kind = kind;
    request.host = host;
    request.community = community;
    request.oid = oid;
    request.port = port;
    request.done = std::move(done);

    if (!EncodeGetRequest(View(community), View(oid), request.datagram, oidScratch_)) {
        FinishLater(device, BadOidReply(oid));
        return;
    }
    const LiteralHost literal = ReadLiteralHost(host);
    if (literal.failure) {
        FinishLater(device, *literal.failure);
        return;
    }
    if (literal.address) {
        Queue(device, *literal.address);
        return;
    }
    // A name is looked up afresh for every request, without waiting: the
    // answer comes through the event loop like a reply does.
    request.state = State::Resolving;
    const std::uint64_t id = request.askId;
    request.lookupId = QHostInfo::lookupHost(DisplayText(host), this, [this, device, id](const QHostInfo& info) {
        Request& asked = At(device);
        if (id != asked.askId || asked.state != State::Resolving)
            return;
        asked.lookupId = -1;
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                Queue(device, address.toIPv4Address());
                return;
            }
        }
        Finish(device, UnresolvedHostReply(asked.host));
    });
}

void SnmpDevices::Queue(int device, std::uint32_t address)
{
    Request& request = At(device);
    if (request.port < 1 || request.port > 65535) {
        FinishLater(device, BadPortReply(request.port));
        return;
    }
    request.peer = {address, static_cast<std::uint16_t>(request.port)};
    request.state = State::Queued;
    ScheduleFlush();
}

void SnmpDevices::ScheduleFlush()
{
    // A pass over replies or deadlines sends what it queued when it ends.
    if (!dispatching_ && !flush_.isActive())
        flush_.start();
}

void SnmpDevices::Drop(Request& request, int device)
{
    if (request.state == State::Idle)
        return;
    // A request asked goes out, even when it is dropped before its batch
    // would have: the device sees the same datagrams whenever it is dropped.
    if (request.state == State::Queued && !shutDown_)
        Flush();
    if (request.lookupId != -1) {
        QHostInfo::abortHostLookup(request.lookupId);
        request.lookupId = -1;
    }
    // The answer to a dropped request may still come: the device goes on
    // from another socket.
    Retire(device);
    request.state = State::Idle;
    request.done = nullptr;
    ++request.askId;
}

void SnmpDevices::Cancel(int device)
{
    Drop(At(device), device);
}

void SnmpDevices::BeginPoll()
{
    // Whatever comes to the sockets held now answers nothing asked from
    // now on; they are read and dropped until the poll's new socket is open.
    for (int device = 0; device < Channels; ++device)
        Drop(requests_[static_cast<std::size_t>(device)], device);
    for (auto& wire : wires_) {
        wire->stale = true;
        for (Binding& binding : wire->bindings)
            binding.live = false;
    }
}

void SnmpDevices::Shutdown()
{
    for (int device = 0; device < Channels; ++device)
        Drop(requests_[static_cast<std::size_t>(device)], device);
    shutDown_ = true;
    deadline_.stop();
    flush_.stop();
    wires_.clear();
}

int SnmpDevices::OpenSockets() const
{
    return static_cast<int>(wires_.size());
}

std::uint16_t SnmpDevices::LocalPort(int device) const
{
    const Wire* wire = FindWire(requests_.at(static_cast<std::size_t>(device)).wire);
    return wire ? wire->socket.LocalPort() : 0;
}

SnmpDevices::Wire* SnmpDevices::FindWire(std::uint64_t id)
{
    for (auto& wire : wires_)
        if (wire->id == id)
            return wire.get();
    return nullptr;
}

const SnmpDevices::Wire* SnmpDevices::FindWire(std::uint64_t id) const
{
    for (const auto& wire : wires_)
        if (wire->id == id)
            return wire.get();
    return nullptr;
}

SnmpDevices::Binding* SnmpDevices::LiveBinding(int device)
{
    Wire* wire = FindWire(At(device).wire);
    if (!wire)
        return nullptr;
    for (Binding& binding : wire->bindings)
        if (binding.device == device && binding.live)
            return &binding;
    return nullptr;
}

void SnmpDevices::Retire(int device)
{
    if (Binding* binding = LiveBinding(device))
        binding->live = false;
}

SnmpDevices::Wire* SnmpDevices::Place(int device, int& error)
{
    Request& request = At(device);
    if (Binding* binding = LiveBinding(device);
        binding && binding->peer == request.peer && binding->community == request.community)
        return FindWire(request.wire);
    // Its address changed: what comes from the old one is no answer.
    Retire(device);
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
        place = OpenWire(error);
    if (!place)
        return nullptr;
    place->bindings.push_back({request.peer, request.community, device, true});
    request.wire = place->id;
    return place;
}

SnmpDevices::Wire* SnmpDevices::OpenWire(int& error)
{
    auto wire = std::make_unique<Wire>();
    // Opened while every older socket still holds its port, so the system
    // gives this one another: nothing aimed at an older one reaches it.
    error = wire->socket.Open();
    if (error)
        return nullptr;
    wire->id = nextWireId_++;
    wire->bindings.reserve(Channels);
    // Watched for as long as the socket is held: whatever comes while
    // nothing is asked is read and dropped at once.
    wire->notifier = std::make_unique<QSocketNotifier>(wire->socket.Descriptor(), QSocketNotifier::Read);
    const std::uint64_t id = wire->id;
    connect(wire->notifier.get(), &QSocketNotifier::activated, this, [this, id] { OnReadable(id); });
    wires_.push_back(std::move(wire));
    return wires_.back().get();
}

void SnmpDevices::CloseWire(std::uint64_t id)
{
    std::erase_if(wires_, [id](const std::unique_ptr<Wire>& wire) { return wire->id == id; });
}

void SnmpDevices::Flush()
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
        if (!Place(device, error)) {
            FinishLater(device, SocketFailure(error, request.host, request.port));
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
                wire->socket.Send(std::span<const WireSocket::Outgoing>(outgoing_).subspan(done));
            const Clock::time_point now = Clock::now();
            for (std::size_t i = done; i < done + outcome.sent; ++i)
                MarkSent(sending[i], now);
            done += outcome.sent;
            if (done == count)
                break;
            if (IsReportedRefusal(outcome.error) && !retried) {
                // Perhaps the refusal of an earlier datagram, to whichever
                // device: told to that one, and this one tried again.
                ReadRefusals(wire->id, true);
                retried = true;
                continue;
            }
            const int device = sending[done++];
            retried = false;
            Request& request = requests_[static_cast<std::size_t>(device)];
            if (outcome.error == ECONNREFUSED) {
                FinishLater(device, QueryReply{});
            } else {
                Retire(device);
                FinishLater(device, SocketFailure(outcome.error, request.host, request.port));
            }
        }
    }
}

void SnmpDevices::MarkSent(int device, Clock::time_point now)
{
    Request& request = At(device);
    request.state = State::Sent;
    request.deadline = now + std::chrono::milliseconds(std::max(receiveTimeout_, 0));
    ArmTimer(request.deadline);
}

void SnmpDevices::ArmTimer(Clock::time_point deadline)
{
    // Armed for the earliest deadline only; when it fires, it is armed
    // again for the next one still waiting.
    if (deadline_.isActive() && armedFor_ <= deadline)
        return;
    armedFor_ = deadline;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    deadline_.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
}

void SnmpDevices::OnDeadline()
{
    if (dispatching_ || shutDown_)
        return;
    dispatching_ = true;
    const Clock::time_point now = Clock::now();
    for (int device = 0; device < Channels && !shutDown_; ++device) {
        Request& request = requests_[static_cast<std::size_t>(device)];
        if (request.state == State::Sent && request.deadline <= now) {
            // Its answer may still come: the device goes on from another
            // socket.
            Retire(device);
            Finish(device, QueryReply{});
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
        ArmTimer(next);
    Flush();
}

void SnmpDevices::OnReadable(std::uint64_t id)
{
    Wire* wire = FindWire(id);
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
        if (const int error = wire->socket.Receive(batch_)) {
            if (IsReportedRefusal(error)) {
                ReadRefusals(id, false);
                wire = FindWire(id);
                if (!wire || shutDown_)
                    break;
                continue;
            }
            FailWire(id, error);
            break;
        }
        const std::size_t count = batch_.Count();
        readAt_ = Clock::now();
        if (count == 0) {
            // Woken by the error queue alone.
            ReadRefusals(id, false);
            break;
        }
        for (std::size_t i = 0; i < count && wire; ++i) {
            Deliver(*wire, batch_.Peer(i), batch_.Bytes(i), batch_.TooLong(i));
            wire = shutDown_ ? nullptr : FindWire(id);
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
    Flush();
}

int SnmpDevices::Owner(const Wire& wire, WirePeer from, std::span<const std::uint8_t> bytes) const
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
        if (binding.peer == from && View(binding.community) == echoed)
            return binding.live ? binding.device : -1;
    return -1;
}

void SnmpDevices::Deliver(Wire& wire, WirePeer from, std::span<const std::uint8_t> bytes, bool tooLong)
{
    // Only the device the peer belongs to on this socket can be answered,
    // and only while its request is out.
    const int device = Owner(wire, from, bytes);
    if (device < 0)
        return;
    Request& request = At(device);
    if (request.state != State::Sent || request.wire != wire.id)
        return;
    // Read after its deadline (the event loop was late to the timer): it
    // came too late, however soon it is read, and the deadline's pass
    // gives the request up.
    if (request.deadline < readAt_)
        return;
    if (tooLong) {
        Retire(device);
        Finish(device, SocketFailure(EMSGSIZE, request.host, request.port));
        return;
    }
    // Not an answer to this question: the wait goes on.
    if (std::optional<QueryReply> answer = ReadAnswer(bytes, request.oid, request.kind))
        Finish(device, std::move(*answer));
}

void SnmpDevices::ReadRefusals(std::uint64_t id, bool later)
{
    WireSocket::Refusal refusal;
    for (Wire* wire = FindWire(id); wire && !shutDown_ && wire->socket.ReadError(refusal); wire = FindWire(id)) {
        if (!refusal.hard)
            continue;   // noted by the route; the wait goes on
        // What refuses one datagram to the peer refuses every one: each
        // device waiting there is told.
        for (int device = 0; device < Channels && !shutDown_; ++device) {
            Request& request = requests_[static_cast<std::size_t>(device)];
            const Binding* binding = request.state == State::Sent ? LiveBinding(device) : nullptr;
            if (!binding || request.wire != id || !(binding->peer == refusal.peer))
                continue;
            QueryReply reply;
            // Refused: no agent listens there, which is no answer ("---").
            if (refusal.error != ECONNREFUSED) {
                Retire(device);
                reply = SocketFailure(refusal.error, request.host, request.port);
            }
            if (later)
                FinishLater(device, std::move(reply));
            else
                Finish(device, std::move(reply));
        }
    }
}

void SnmpDevices::FailWire(std::uint64_t id, int error)
{
    for (int device = 0; device < Channels && !shutDown_; ++device) {
        Request& request = requests_[static_cast<std::size_t>(device)];
        if (request.state == State::Sent && request.wire == id) {
            Retire(device);
            FinishLater(device, SocketFailure(error, request.host, request.port));
        }
    }
    CloseWire(id);
}

void SnmpDevices::Finish(int device, QueryReply reply)
{
    Request& request = At(device);
    Done done = std::move(request.done);
    request.done = nullptr;
    request.state = State::Idle;
    ++request.askId;
    if (done)
        done(reply);
}

void SnmpDevices::FinishLater(int device, QueryReply reply)
{
    // Replies are handed over from the event loop only, never from inside
    // Ask, so the asker never sees its own call come back into it.
    Request& request = At(device);
    request.state = State::Failing;
    const std::uint64_t id = request.askId;
    QMetaObject::invokeMethod(
        this,
        [this, device, id, reply = std::move(reply)]() mutable {
            const Request& failing = At(device);
            if (failing.askId == id && failing.state == State::Failing)
                Finish(device, std::move(reply));
        },
        Qt::QueuedConnection);
}
