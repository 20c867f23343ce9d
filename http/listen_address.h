#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QString>

// Where the metrics page is served, from "--metrics ADDRESS:PORT" (or
// "--web ADDRESS:PORT").
struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;
    QString error;   // empty when the text was good

    bool ok() const { return error.isEmpty(); }
};

// ":PORT" binds the loopback address only; any other address must be a
// literal IPv4 or bracketed IPv6 address ("0.0.0.0:9464", "[::1]:9464").
// Host names are refused, so what the text says is what gets bound.
// option: the option the text came with, for the message.
ListenAddress ParseListenAddress(const QString& text, const QString& option = QStringLiteral("--metrics"));

// The address as it is listened on: "127.0.0.1:9464", "[::1]:9464".
QString ListenAddressText(const ListenAddress& where);

// Why the address could not be listened on and what to do, in Hungarian,
// naming the address.
QString ListenFailureDetail(const ListenAddress& where, QAbstractSocket::SocketError error);
