#include "metrics/guarded_tcp_server.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

GuardedTcpServer::GuardedTcpServer(Limits limits, std::optional<QSslConfiguration> tls, QObject* parent)
    : QTcpServer(parent), limits_(limits), tls_(std::move(tls))
{
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    QSslSocket* tls = tls_ ? new QSslSocket(this) : nullptr;
    QTcpSocket* socket = tls ? tls : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Once the buffer is full the socket stops reading, and the client's
    // further bytes wait in the kernel until the connection is dropped.
    socket->setReadBufferSize(limits_.readBufferBytes);
    // Left to itself the kernel grows a connection's send buffer to
    // megabytes for a client that does not read.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, limits_.sendBufferBytes);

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
    connect(deadline, &QTimer::timeout, socket, [socket] {
        // A connection with nothing left to send is closed in order, so a
        // client keeping it for its next scrape sees it end rather than
        // having it reset under its request; one whose answer is stuck
        // is dropped with what waits.
        if (socket->bytesToWrite() > 0)
            socket->abort();
        else
            socket->disconnectFromHost();
    });
    deadline->start(limits_.lifetimeMs);
    connect(socket, &QObject::destroyed, this, [this, socket] { Forget(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Forget(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);

    if (tls) {
        tls->setSslConfiguration(*tls_);
        // A client that refuses the certificate, or speaks no TLS, ends its
        // own connection only.
        connect(tls, &QAbstractSocket::errorOccurred, tls, [tls](QAbstractSocket::SocketError) { tls->abort(); });
        connect(tls, &QSslSocket::sslErrors, tls, [tls](const QList<QSslError>&) { tls->abort(); });
        tls->startServerEncryption();
    }
    addPendingConnection(socket);
}

qint64 GuardedTcpServer::BufferedBytes() const
{
    qint64 bytes = 0;
    for (const QTcpSocket* socket : open_)
        bytes += socket->bytesAvailable() + socket->bytesToWrite();
    return bytes;
}

void GuardedTcpServer::Forget(QTcpSocket* socket)
{
    const auto at = std::find(open_.begin(), open_.end(), socket);
    if (at != open_.end())
        open_.erase(at);
}
