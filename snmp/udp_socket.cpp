/*
 * Wraps one non-blocking IPv4 UDP descriptor, with errno values as results instead of exceptions.
 * The order of calls is open, connect, then send and receive, with waitReadable to block in
 * between. Calls interrupted by a signal are repeated here, so callers do not see EINTR from
 * sending or receiving.
 */
#include "snmp/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int UdpSocket::open()
{
    // Opening again replaces the old descriptor instead of leaking it.
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return fd_ < 0 ? errno : 0;
}

int UdpSocket::connect(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        return errno;
    return 0;
}

int UdpSocket::send(std::span<const std::uint8_t> datagram)
{
    ssize_t sent;
    do {
        sent = ::send(fd_, datagram.data(), datagram.size(), 0);
    } while (sent < 0 && errno == EINTR);
    return sent < 0 ? errno : 0;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept
{
    // Without this test, assigning a socket to itself would close its own descriptor.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::uint16_t UdpSocket::localPort() const
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

void UdpSocket::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

UdpSocket::Received UdpSocket::receive(std::span<std::uint8_t> buffer)
{
    ssize_t n;
    do {
        // MSG_TRUNC makes recv return the datagram's real length, so a reply
        // that did not fit is seen as such instead of being cut silently.
        n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        // Saved at once, since later calls may change errno.
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return {Outcome::Nothing, 0, 0};
        if (error == ECONNREFUSED)
            return {Outcome::Refused, 0, error};
        return {Outcome::Failed, 0, error};
    }
    const auto size = static_cast<std::size_t>(n);
    // Only the part that fits was written to buffer, but size is the full length: 2000 bytes into
    // a buffer of 1500 gives TooLong with size 2000. A datagram of length 0 is a normal Datagram,
    // not an end of stream.
    if (size > buffer.size())
        return {Outcome::TooLong, size, EMSGSIZE};
    return {Outcome::Datagram, size, 0};
}

bool UdpSocket::waitReadable(int timeoutMs) const
{
    pollfd entry{fd_, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&entry, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    // poll also counts a pending socket error as an event, so true may be followed by a Refused
    // from receive.
    return rc > 0;
}
