/*
 * Plain blocking UDP sockets for tests that play a device on this machine. The two bind functions
 * give a descriptor, which the caller must close, and the port in host byte order. A fake device
 * then loops over ReceiveDatagram and answers with SendBack, which uses the sender's address kept
 * in the Datagram. QueuedBytes looks at a socket from outside, through Linux's /proc.
 */
#include "tests/support/loopback_udp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

int BindLoopbackUdp(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one and getsockname tells which.
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("bind");
    port = ntohs(address.sin_port);
    return fd;
}

// port is read as well as written: 0 asks for any free port. Failure gives -1 instead of an
// exception, and port stays unchanged.
int BindUdpAt(std::uint32_t host, std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool ReceiveDatagram(int fd, Datagram& datagram)
{
    // Waits at most 20 ms, so a loop around this can notice between calls that it should stop.
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 20) <= 0)
        return false;
    // Larger than any UDP payload over IPv4, so no datagram is cut short.
    std::uint8_t buffer[65536];
    datagram.fromLength = sizeof datagram.from;
    const ssize_t n =
        ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&datagram.from), &datagram.fromLength);
    if (n < 0)
        return false;
    datagram.bytes.assign(buffer, buffer + n);
    return true;
}

void SendBack(int fd, const ByteVector& bytes, const Datagram& to)
{
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to.from), to.fromLength);
}

// Bound and closed again, so nothing listens there until some socket takes the port.
std::uint16_t ClosedPort()
{
    std::uint16_t port = 0;
    ::close(BindLoopbackUdp(port));
    return port;
}

long QueuedBytes(std::uint16_t port)
{
    std::ifstream table("/proc/net/udp");
    char suffix[8];
    // The table has ports as four hex digits: 161 becomes ":00A1".
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    std::string line;
    std::getline(table, line);   // heading
    while (std::getline(table, line)) {
        // sl local_address rem_address st tx_queue:rx_queue ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (!(fields >> slot >> local >> remote >> state >> queues))
            continue;
        // Loopback as a little-endian machine prints it, or a socket bound to all addresses.
        if (local != std::string("0100007F") + suffix && local != std::string("00000000") + suffix)
            continue;
        const std::size_t colon = queues.find(':');
        // The part after the colon is the receive queue in hex: "00000000:00000300" gives 768. An
        // empty queue gives 0, while -1 means no such socket was found.
        return colon == std::string::npos ? -1 : std::stol(queues.substr(colon + 1), nullptr, 16);
    }
    return -1;
}

bool SendToLoopback(int fd, const ByteVector& bytes, std::uint16_t port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to)
        == static_cast<ssize_t>(bytes.size());
}
