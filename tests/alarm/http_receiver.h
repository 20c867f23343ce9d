/*
 * Reads each connection until its request is complete, stores head and body in requests, then
 * answers and closes. Everything runs on signals, so the test needs a running event loop. A
 * connection carries one request only.
 */
#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <vector>

// Takes HTTP requests on 127.0.0.1 and answers each with the given status.
class HttpReceiver {
public:
    explicit HttpReceiver(int status) : status_(status)
    {
        // Port 0 lets the system pick a free one; port() tells which.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

    struct Request {
        QByteArray head;
        QByteArray body;
    };
    std::vector<Request> requests;

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& data = buffers_[socket];
        data += socket->readAll();
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = data.left(end);
        static const QRegularExpression length(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
        // Without a Content-Length the size is 0 and the body empty.
        const qsizetype size = length.match(QString::fromLatin1(head)).captured(1).toLongLong();
        // A request may arrive in pieces. With a head of 100 bytes and a body of 20, it waits for
        // 124, the blank line's 4 included.
        if (data.size() < end + 4 + size)
            return;
        requests.push_back({head, data.mid(end + 4, size)});
        buffers_.remove(socket);
        socket->write("HTTP/1.1 " + QByteArray::number(status_) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        socket->disconnectFromHost();
    }

    int status_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

