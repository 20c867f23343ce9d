#pragma once

#include "http/tls_context.h"

#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class TlsRelayWorker;

// Speaks TLS with the clients on a thread of its own, so the handshakes'
// cost (the private key's work, the client's retries, the garbage of
// clients that speak no TLS) never holds up the thread that serves and
// polls. Every connection's session is made from the one shared context.
// A connection whose handshake completes is handed to the owner's thread
// as one end of a local stream socket carrying the plain bytes; the relay
// copies between it and the client, a small buffer each way.
//
// Handshakes are bounded in number and in time: when too many are under
// way, the oldest of the address holding the most goes, so a flooding
// client crowds out itself first; one that has not completed in time is
// dropped. A client that fails its handshake or speaks plain HTTP loses
// its own connection and nothing else.
class TlsRelay final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int maxHandshakes = 32;
        int handshakeMs = 3000;
        // Connections past their handshake; the owner's own limit usually
        // ends them first.
        int maxRelayed = 64;
        int lifetimeMs = 10000;
    };

    // The plain end of a connection and the client's address; the callee
    // owns the descriptor. Called on the owner's thread.
    using Deliver = std::function<void(int descriptor, const QHostAddress& peer)>;

    TlsRelay(Limits limits, Deliver deliver, QObject* parent = nullptr);
    // Ends the thread and every connection it holds.
    ~TlsRelay() override;

    // The context of handshakes started from now on.
    void setContext(std::shared_ptr<const TlsContext> context);
    // Takes over an accepted connection's descriptor (it is closed by the
    // relay whatever becomes of it).
    void take(int descriptor);

    // For tests and benchmarks: handshakes under way, connections past
    // their handshake, and handshakes that failed or ran out of time.
    int handshaking() const { return counters_->handshaking.load(); }
    int relayed() const { return counters_->relayed.load(); }
    quint64 failed() const { return counters_->failed.load(); }

    struct Counters {
        std::atomic<int> handshaking{0};
        std::atomic<int> relayed{0};
        std::atomic<quint64> failed{0};
    };

private:
    std::shared_ptr<Counters> counters_;
    std::shared_ptr<const TlsContext> context_;
    Deliver deliver_;
    QThread* thread_;
    TlsRelayWorker* worker_;
};
