#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// An IPv4 UDP socket connected to one peer. Being connected makes the
// kernel drop datagrams from any other address or port and report an ICMP
// port-unreachable as ECONNREFUSED on the next receive.
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() { close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    // Closes this socket and takes over the other's.
    UdpSocket& operator=(UdpSocket&& other) noexcept;

    // Each returns 0 or an errno value.
    int open();
    int connect(std::uint32_t address, std::uint16_t port);   // host byte order
    int send(std::span<const std::uint8_t> datagram);
    void close();

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // The port the system gave the socket when it was connected; 0 before.
    std::uint16_t localPort() const;

    enum class Outcome { Datagram, Nothing, Refused, TooLong, Failed };
    struct Received {
        Outcome outcome = Outcome::Nothing;
        std::size_t size = 0;   // of the datagram, even when it did not fit
        int error = 0;
    };
    // Takes one pending datagram without blocking.
    Received receive(std::span<std::uint8_t> buffer);
    // Blocks for at most timeoutMs until something can be received.
    bool waitReadable(int timeoutMs) const;

private:
    int fd_ = -1;
};
