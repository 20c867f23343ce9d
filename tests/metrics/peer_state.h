#pragma once

#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Whether the server has ended the connection, as the client's kernel knows
// it: a client that has stopped reading never learns of it otherwise.
inline bool EndedByServer(const QTcpSocket& socket)
{
    if (socket.state() == QAbstractSocket::UnconnectedState)
        return true;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE || info.tcpi_state == TCP_CLOSE_WAIT;
}
