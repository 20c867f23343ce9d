#pragma once

#include "http/tls_context.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>

#include <deque>
#include <memory>

class QSocketNotifier;
class QTcpSocket;
class TlsRelay;

// The listening socket of the metrics server, with limits on what a client
// can make this program hold: a connection lives at most a short while,
// reads ahead into a small buffer only, is given a small send buffer by the
// kernel, and only a few are open at once. What the client sends beyond the
// read-ahead waits in the kernel; a client that is still sending its
// request, or not taking its answer, when its time is up is dropped.
//
// When too many are open, a connection waiting only for its refusal goes
// first, then the oldest of the client address that holds the most: a
// client that opens connections in a loop crowds out its own, not
// another's. Connections are accepted a few per turn of the event loop, so
// such a loop never holds up the loop's timers (the polls).
//
// With a TLS context the connections are handed, as soon as accepted, to a
// TlsRelay on a thread of its own; those whose handshake completes come back
// as local sockets carrying the plain bytes, under the same limits, with
// their client's address.
class GuardedTcpServer final : public QTcpServer {
    Q_OBJECT
public:
    struct Limits {
        int lifetimeMs = 5000;                // a scrape takes milliseconds
        qint64 readBufferBytes = 16 * 1024;   // a request head fits many times over
        // The kernel's send buffer: a page of 20 six-sensor devices (about
        // 21 KB) fits three times, so a scrape is handed over at once,
        // while a client that does not read fills it after a few answers.
        int sendBufferBytes = 64 * 1024;
        int maxConnections = 16;
    };

    explicit GuardedTcpServer(Limits limits, std::shared_ptr<const TlsContext> tls = nullptr,
                              QObject* parent = nullptr);
    ~GuardedTcpServer() override;

    // Listens, and accepts a few connections per turn of the event loop
    // only: a client connecting in a loop as fast as it can never keeps
    // the loop from its timers. False with errorString() set.
    bool listen(const QHostAddress& address, quint16 port);

    const Limits& connectionLimits() const { return limits_; }
    // The TLS of connections accepted from now on (nothing: plain TCP);
    // those open keep theirs.
    void setTls(std::shared_ptr<const TlsContext> tls);
    int openConnections() const { return static_cast<int>(open_.size()); }
    // What the open connections hold in this process: the requests read but
    // not yet taken, and the answers not yet handed to the kernel.
    qint64 bufferedBytes() const;
    // The client's address of an open connection (a TLS connection's socket
    // is local and has none of its own).
    QHostAddress peerOf(const QTcpSocket* socket) const;
    // Marks a connection as first to go when room is needed, as one waiting
    // only to be refused.
    void demote(const QTcpSocket* socket);
    // The TLS relay, while TLS has been asked for.
    const TlsRelay* relay() const { return relay_.get(); }

protected:
    void incomingConnection(qintptr descriptor) override;

private slots:
    void acceptSome();

private:
    struct Open {
        QTcpSocket* socket;
        QHostAddress peer;
        bool demoted = false;
    };
    void guard(QTcpSocket* socket, const QHostAddress& peer);
    // Room for one more connection: false when none can be made.
    bool makeRoom();
    // Whether the address is opening connections far faster than any
    // client needs while it holds the most: it is then refused at once.
    bool flooding(const QHostAddress& peer);
    void forget(QTcpSocket* socket);

    Limits limits_;
    std::shared_ptr<const TlsContext> tls_;
    std::unique_ptr<TlsRelay> relay_;
    std::unique_ptr<QSocketNotifier> accepting_;
    std::deque<Open> open_;   // oldest first
    int acceptedSinceIdle_ = 0;
    QElapsedTimer clock_;
    qint64 windowStartMs_ = 0;
    QHash<QHostAddress, int> recent_;   // connections in the current second
};
