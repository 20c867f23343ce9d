#include "metrics/guarded_tcp_server.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

GuardedTcpServer::GuardedTcpServer(Limits limits, QObject* parent) : QTcpServer(parent), limits_(limits) {}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Once the buffer is full the socket stops reading, and the client's
    // further bytes wait in the kernel until the connection is dropped.
    // A request fits many times over: it is one line and a few headers.
    socket->setReadBufferSize(limits_.readBufferBytes);

    // When too many are open the oldest goes: idle connections cannot keep
    // a new scrape out.
    if (static_cast<int>(open_.size()) >= limits_.maxConnections) {
        QTcpSocket* oldest = open_.front();
        open_.pop_front();
        oldest->abort();
    }
    open_.push_back(socket);

    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
    deadline->start(limits_.lifetimeMs);
    connect(socket, &QObject::destroyed, this, [this, socket] { Forget(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Forget(socket); });

    addPendingConnection(socket);
}

void GuardedTcpServer::Forget(QTcpSocket* socket)
{
    const auto at = std::find(open_.begin(), open_.end(), socket);
    if (at != open_.end())
        open_.erase(at);
}
