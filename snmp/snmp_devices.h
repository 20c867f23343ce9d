#pragma once

#include "core/device_queries.h"
#include "snmp/ber_writer.h"
#include "snmp/wire_socket.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

class QSocketNotifier;

// The monitor's SNMP client. Every request carries request-id 0, so a
// reply is told from a late or forged one only by where it comes: a reply
// is taken from the address and port the device's request went to, on the
// socket it went out from, and only when one of its bindings names the
// object asked for.
//
// The devices of a poll share one socket (renewed when a poll begins, so
// nothing aimed at an earlier poll's port ever reaches this one's). On a
// socket, an address, port and community belong to one device for the
// socket's life: devices at one agent are told apart by the community the
// agent echoes (checked only where the socket holds more than one of them),
// and a device whose request was given up on (a time-out, a dropped
// request) or a second line for the same agent and community goes on from
// another socket, as a socket of its own would have. Requests that become
// due together go out in one call, the replies waiting are read in one, and
// one timer watches the earliest deadline, so a poll costs a few system
// calls and wake-ups for each round of requests instead of several for
// each datagram.
class SnmpDevices final : public QObject, public DeviceQueries {
    Q_OBJECT

public:
    static constexpr int DefaultReceiveTimeout = 3000;   // ms
    static constexpr int Channels = 21;

    explicit SnmpDevices(QObject* parent = nullptr);
    ~SnmpDevices() override;

    void setReceiveTimeout(int ms) { receiveTimeout_ = ms; }
    int receiveTimeout() const { return receiveTimeout_; }
    // The port the client starts with; every request names its own.
    void setPort(int port) { port_ = port; }
    int port() const { return port_; }

    void ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
             Done done) override;
    void cancel(int device) override;
    void beginPoll() override;
    void shutdown() override;
    bool isShutDown() const { return shutDown_; }

    // Sockets held now (none after Shutdown).
    int openSockets() const;
    // The local port of the socket the device's requests go out from (the
    // one of its last request until the next replaces it); 0 while there is
    // none.
    std::uint16_t localPort(int device) const;

private:
    using Clock = std::chrono::steady_clock;

    // A device's place on a socket: the peer its requests go to and the
    // community they carry. A live one is used again; one given up on keeps
    // its peer and community from anyone else on that socket.
    struct Binding {
        WirePeer peer;
        Text community;
        int device = 0;
        bool live = true;
    };
    struct Wire {
        std::uint64_t id = 0;
        WireSocket socket;
        std::unique_ptr<QSocketNotifier> notifier;
        std::vector<Binding> bindings;
        bool stale = false;   // opened for an earlier poll: only read and dropped
    };
    enum class State {
        Idle,
        Resolving,   // its host name is being looked up
        Queued,      // due to go out with the next batch
        Sent,        // out, waiting for its answer or its deadline
        Failing,     // its failure is handed over on the next pass
    };
    struct Request {
        State state = State::Idle;
        QueryKind kind = QueryKind::Text;
        Text host;
        Text community;
        QByteArray oid;
        int port = 0;
        WirePeer peer;
        ByteVector datagram;
        Done done;
        Clock::time_point deadline;
        int lookupId = -1;
        std::uint64_t askId = 0;   // which request a queued finish or a lookup belongs to
        std::uint64_t wire = 0;    // the socket of its binding; 0 for none
    };

    Request& at(int device);
    void queue(int device, std::uint32_t address);
    void markSent(int device, Clock::time_point now);
    // Drops the device's outstanding request; its place on its socket is
    // given up when something may still come for it.
    void drop(Request& request, int device);
    void retire(int device);
    Wire* findWire(std::uint64_t id);
    const Wire* findWire(std::uint64_t id) const;
    Binding* liveBinding(int device);
    // The socket the device's request goes out from, opened when needed.
    Wire* place(int device, int& error);
    Wire* openWire(int& error);
    void closeWire(std::uint64_t id);
    // Sends every queued request, in one call per socket.
    void flush();
    void scheduleFlush();
    void onReadable(std::uint64_t wire);
    // The socket broke: every request waiting on it fails, and it is closed.
    void failWire(std::uint64_t wire, int error);
    void deliver(Wire& wire, WirePeer from, std::span<const std::uint8_t> bytes, bool tooLong,
                 Clock::time_point arrived);
    // The device whose live place on the socket the datagram from `from`
    // comes to; -1 for none.
    int owner(const Wire& wire, WirePeer from, std::span<const std::uint8_t> bytes) const;
    // Reads the socket's error queue, each refusal to the device it is about.
    // `later`: the refusals are handed over on a later pass.
    void readRefusals(std::uint64_t wire, bool later);
    void onDeadline();
    void armTimer(Clock::time_point deadline);
    void finish(int device, QueryReply reply);
    void finishLater(int device, QueryReply reply);

    std::array<Request, Channels> requests_{};
    std::vector<std::unique_ptr<Wire>> wires_;
    std::uint64_t nextWireId_ = 1;
    WireSocket::Batch batch_;
    ByteVector oidScratch_;
    std::vector<WireSocket::Outgoing> outgoing_;
    QTimer deadline_;
    Clock::time_point armedFor_{};
    QTimer flush_;
    bool dispatching_ = false;
    int receiveTimeout_ = DefaultReceiveTimeout;
    int port_ = 161;
    bool shutDown_ = false;
};
