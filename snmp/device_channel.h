#pragma once

#include "core/device_queries.h"
#include "snmp/query_replies.h"
#include "snmp/snmp_message.h"
#include "snmp/udp_socket.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>

class QSocketNotifier;

// The SNMP v1 channel to one device: one connected UDP socket, kept while
// its answers come in time. Every request carries request-id 0, so a reply
// is told from a late one only by the socket it comes to: after a time-out
// or a dropped request, when a poll begins (Renew), after an error or when
// the device's address changes, the next request goes out from a new socket
// on another port. One request at a time, one datagram each, no retry; the
// answer is waited for through the event loop (a socket notifier, watching
// the socket for as long as it is held, and a timer), so nothing ever
// blocks.
class DeviceChannel final : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t ReceiveBufferSize = 8192;
    static constexpr int HostNotFound = HostNotFoundCode;

    explicit DeviceChannel(QObject* parent = nullptr);
    ~DeviceChannel() override;

    void setReceiveTimeout(int ms) { receiveTimeout_ = ms; }

    // See DeviceQueries::ask.
    void ask(QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
             DeviceQueries::Done done);
    // Drops the request under way, if any.
    void cancel();
    // Drops the request under way; the next request goes out from a new
    // socket.
    void renew();
    void close();

    bool isOpen() const { return socket_.isOpen(); }
    bool waiting() const { return static_cast<bool>(done_); }
    // The local port of the socket held now (a retired one until the next
    // request replaces it); 0 while there is none.
    std::uint16_t localPort() const { return socket_.localPort(); }

private:
    void sendTo(std::uint32_t address);
    int openSocket(std::uint32_t address, std::uint16_t port);
    void onReadable();
    void onTimeout();
    void finish(QueryReply reply);
    void finishLater(QueryReply reply);
    void failSocket(int error);
    // Reads and drops every datagram waiting on the socket.
    void dropPending();
    void stopWaiting();

    int receiveTimeout_ = 3000;
    UdpSocket socket_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::uint32_t peerAddress_ = 0;
    std::uint16_t peerPort_ = 0;
    // A request on the socket was given up on (or a poll began): whatever
    // still comes to it is no answer to anything asked from now on.
    bool renew_ = false;
    QTimer timer_;
    int lookupId_ = -1;
    std::uint64_t askId_ = 0;   // which request a queued finish or a lookup belongs to

    QueryKind kind_ = QueryKind::Text;
    Text host_;
    Text community_;
    QByteArray oid_;
    int port_ = 0;
    ByteVector datagram_;
    DeviceQueries::Done done_;
    std::array<std::uint8_t, ReceiveBufferSize> buffer_{};
};
