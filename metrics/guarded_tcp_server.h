#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <deque>
#include <optional>

class QTcpSocket;

// The listening socket of the metrics server, with limits on what a client
// can make this program hold: a connection lives at most a short while,
// reads ahead into a small buffer only, is given a small send buffer by the
// kernel, and only a few are open at once. What the client sends beyond the
// read-ahead waits in the kernel; a client that is still sending its
// request, or not taking its answer, when its time is up is dropped. With
// a TLS configuration each connection is a QSslSocket that starts its
// handshake at once, under the same limits; one whose handshake fails is
// dropped, and nothing else notices.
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

    explicit GuardedTcpServer(Limits limits, std::optional<QSslConfiguration> tls = std::nullopt,
                              QObject* parent = nullptr);

    const Limits& ConnectionLimits() const { return limits_; }
    // The TLS of connections accepted from now on (nothing: plain TCP);
    // those open keep theirs.
    void SetTls(std::optional<QSslConfiguration> tls) { tls_ = std::move(tls); }
    int OpenConnections() const { return static_cast<int>(open_.size()); }
    // What the open connections hold in this process: the requests read but
    // not yet taken, and the answers not yet handed to the kernel.
    qint64 BufferedBytes() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void Forget(QTcpSocket* socket);

    Limits limits_;
    std::optional<QSslConfiguration> tls_;
    std::deque<QTcpSocket*> open_;   // oldest first
};
