/*
 * Sends one HTTP request and gathers its answer through the event loop of the test's thread, so a
 * server living in the same thread can work meanwhile. Request builds the bytes, Exchange writes
 * them once the connection or the TLS handshake is complete, and each arrival is added until the
 * answer is whole. Nothing moves until wait runs the loop. JsonOf then parses the body.
 */
#pragma once

// A request to the web endpoint on a connection of its own, and its answer.
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

struct Answer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    qint64 ms = 0;   // from the request to the whole answer

    // The first match counts, and a missing field gives an empty value. The status line has no
    // colon and is passed over; trimmed also removes the carriage return left by the split.
    QByteArray field(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.first(colon).compare(name, Qt::CaseInsensitive) == 0)
                return line.sliced(colon + 1).trimmed();
        }
        return {};
    }
};

// A request on its own connection, plain or TLS, read to its end.
class Exchange {
public:
    // The handlers keep this object's address, so it must not be moved, and a copy of the request,
    // since they run after the constructor has returned.
    Exchange(quint16 port, const QByteArray& request, const std::optional<QSslCertificate>& trusted = std::nullopt)
    {
        if (trusted) {
            auto* tls = new QSslSocket;
            socket_.reset(tls);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setCaCertificates({*trusted});
            tls->setSslConfiguration(config);
            QObject::connect(tls, &QSslSocket::encrypted, tls, [this, request] { socket_->write(request); });
            tls->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        } else {
            socket_ = std::make_unique<QTcpSocket>();
            QObject::connect(socket_.get(), &QTcpSocket::connected, socket_.get(),
                             [this, request] { socket_->write(request); });
            socket_->connectToHost(QHostAddress::LocalHost, port);
        }
        QObject::connect(socket_.get(), &QTcpSocket::readyRead, socket_.get(), [this] { read(); });
        since_.start();
    }

    // The answer, once whole; nothing when the connection ended without one.
    std::optional<Answer> wait(int ms = 10000)
    {
        [[maybe_unused]] const bool settled = QTest::qWaitFor([this] { return done_ || socket_->state() == QAbstractSocket::UnconnectedState; }, ms);
        // Takes bytes still buffered when the connection ended.
        read();
        if (!done_)
            return std::nullopt;
        return answer_;
    }

    QTcpSocket& socket() { return *socket_; }

private:
    void read()
    {
        received_ += socket_->readAll();
        const qsizetype end = received_.indexOf("\r\n\r\n");
        if (done_ || end < 0)
            return;
        Answer answer;
        answer.head = received_.first(end);
        // Without a Content-Length this is 0, and the answer counts as whole with an empty body.
        const qsizetype length = answer.field("Content-Length").toLongLong();
        const bool headOnly = headOnly_;
        if (!headOnly && received_.size() < end + 4 + length)
            return;
        answer.body = headOnly ? QByteArray() : received_.sliced(end + 4, length);
        // In "HTTP/1.1 200 OK" the code starts at index 9, after eight characters and a space.
        answer.status = answer.head.mid(9, 3).toInt();
        answer.ms = since_.elapsed();
        answer_ = answer;
        done_ = true;
    }

public:
    // Set before wait when the request is a HEAD.
    bool headOnly_ = false;

private:
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray received_;
    QElapsedTimer since_;
    Answer answer_;
    bool done_ = false;
};

inline QByteArray Request(const QByteArray& method, const QByteArray& path, const QByteArray& authorization = {})
{
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    return request + "\r\n";
}


// A body that is not JSON fails the test but still returns, with an empty object.
inline QJsonObject JsonOf(const Answer& answer)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << answer.body.toStdString();
    return document.object();
}
