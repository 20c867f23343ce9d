#pragma once

#include <QTcpServer>

#include <deque>

class QTcpSocket;

// The listening socket the HTTP server is bound to, with the limits Qt's
// HTTP server lacks: a connection lives at most a short while, reads ahead
// into a small buffer only, and only a few are open at once. The HTTP
// server never waits for a client, so none can block the event loop the
// polls run in; but it keeps a connection open for as long as the client
// likes, silent or stuck in headers past its parser's limit. Such a client
// is dropped when its time is up, and what it sends meanwhile waits in the
// kernel.
class GuardedTcpServer final : public QTcpServer {
    Q_OBJECT
public:
    struct Limits {
        int lifetimeMs = 5000;          // a scrape takes milliseconds
        qint64 readBufferBytes = 16 * 1024;
        int maxConnections = 16;
    };

    explicit GuardedTcpServer(Limits limits, QObject* parent = nullptr);

    int OpenConnections() const { return static_cast<int>(open_.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void Forget(QTcpSocket* socket);

    Limits limits_;
    std::deque<QTcpSocket*> open_;   // oldest first
};
