#pragma once

#include <QTcpServer>

#include <deque>

class QTcpSocket;

// The listening socket the HTTP server is bound to, with the limits the
// HTTP server itself lacks: a connection lives at most a short while, holds
// a small read buffer and only a few are open at once. A client that sends
// nothing, or headers without end, is dropped when its time is up, and the
// kernel holds back what it sends meanwhile; it can never hold the event
// loop the polls run in.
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
