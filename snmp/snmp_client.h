#pragma once

#include "core/monitor_state.h"
#include "snmp/snmp_message.h"
#include "snmp/udp_socket.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <optional>

class QEventLoop;

// The SNMP v1 client of the main window (IdSNMP1). One get request per call,
// one datagram, no retry. While it waits for the answer it runs a local event
// loop, so the window keeps painting and answering its menu.
class SnmpClient : public QObject {
    Q_OBJECT

public:
    static constexpr int DefaultReceiveTimeout = 3000;   // ms
    static constexpr std::size_t ReceiveBufferSize = 8192;
    static constexpr int HostNotFound = 11001;
    static constexpr int FastReplyWaitMs = 1;

    explicit SnmpClient(QObject* parent = nullptr);
    ~SnmpClient() override;

    void SetHost(const Text& host) { host_ = host; }
    const Text& Host() const { return host_; }
    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }
    void SetCommunity(const Text& community) { community_ = community; }
    const Text& Community() const { return community_; }
    void SetReceiveTimeout(int ms) { receiveTimeout_ = ms; }
    int ReceiveTimeout() const { return receiveTimeout_; }

    // Active means a socket is open. Activating an active client or
    // deactivating an inactive one does nothing.
    void SetActive(bool active);
    bool Active() const { return socket_.IsOpen(); }

    // Sends a GetRequest for oid to Host:Port with Community and waits up to
    // ReceiveTimeout for the answer. True when a reply came and its
    // error-status is 0; Reply() then holds it. Silence, a refusal and a
    // datagram that is not an SNMP message give false. Throws AppError for
    // an unknown host, an object identifier that cannot be encoded and any
    // other socket error (the client is left inactive), and PollCancelled once
    // Shutdown() has been called.
    bool SendAndWait(const QByteArray& oid);
    const SnmpReply& Reply() const { return reply_; }

    // The program is ending: a running wait ends at once and this and every
    // later query throw PollCancelled without sending anything.
    void Shutdown();
    bool IsShutDown() const { return shutDown_; }

private:
    enum class WaitEnd { None, Datagram, Empty, Timeout, Failed };

    std::uint32_t ResolveHost();
    WaitEnd WaitForReply(std::size_t& size, int& error);
    WaitEnd TakeDatagram(std::size_t& size, int& error);
    [[noreturn]] void Fail(int code, const QString& description);
    [[noreturn]] void Cancel();

    Text host_;
    int port_ = 161;
    Text community_ = "public";
    int receiveTimeout_ = DefaultReceiveTimeout;

    UdpSocket socket_;
    bool socketUsed_ = false;
    SnmpReply reply_;
    std::array<std::uint8_t, ReceiveBufferSize> buffer_{};
    bool shutDown_ = false;
    QPointer<QEventLoop> waitLoop_;
    int lookupId_ = -1;
};
