#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Where a datagram goes or came from; IPv4, host byte order.
struct WirePeer {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    friend bool operator==(const WirePeer&, const WirePeer&) = default;
};

// An IPv4 UDP socket that is not connected, shared by the requests to many
// devices: each datagram names its peer, many go out in one call
// (sendmmsg) and every one waiting comes in with one call (recvmmsg). The
// system's refusals (ICMP port unreachable and the like) are kept, with the
// peer they are about, in the socket's error queue (IP_RECVERR), since a
// socket that is not connected cannot report them any other way.
class WireSocket {
public:
    // The datagrams one receive takes in at most, and the room for each: a
    // longer one is seen as such (TooLong), never cut silently.
    static constexpr std::size_t BatchSize = 16;
    static constexpr std::size_t DatagramRoom = 8192;

    WireSocket() = default;
    ~WireSocket() { close(); }
    WireSocket(const WireSocket&) = delete;
    WireSocket& operator=(const WireSocket&) = delete;

    // Opens the socket and binds it to a port of the system's choosing at
    // once, so a socket opened while another is still held never gets that
    // one's port. 0 or an errno value.
    int open();
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    std::uint16_t localPort() const { return localPort_; }

    struct Outgoing {
        WirePeer peer;
        std::span<const std::uint8_t> bytes;
    };
    // Sends the datagrams in order, as many as the system takes in one call;
    // `sent` of them went out, and when that is fewer than asked, the next
    // one failed with `error`.
    struct SendOutcome {
        std::size_t sent = 0;
        int error = 0;
    };
    SendOutcome send(std::span<const Outgoing> datagrams);

    // Room for one receive's datagrams, allocated once.
    class Batch {
    public:
        Batch();
        ~Batch();
        std::size_t count() const { return count_; }
        WirePeer peer(std::size_t i) const;
        // The datagram's real length, even when it did not fit.
        std::size_t size(std::size_t i) const;
        bool tooLong(std::size_t i) const { return size(i) > DatagramRoom; }
        std::span<const std::uint8_t> bytes(std::size_t i) const;
        // When the system took the datagram in, on the wall clock
        // (CLOCK_REALTIME, ns); 0 when it did not stamp it.
        std::int64_t arrivedNs(std::size_t i) const;

    private:
        friend class WireSocket;
        struct Room;
        std::unique_ptr<Room> room_;
        std::size_t count_ = 0;
    };
    // Takes every waiting datagram (up to BatchSize) without blocking.
    // 0: taken (maybe none); otherwise the errno value of the call, which
    // may be the refusal of an earlier datagram (see ReadError).
    int receive(Batch& batch);

    // One entry of the error queue: what the system was told about a
    // datagram sent to `peer`.
    struct Refusal {
        WirePeer peer;
        int error = 0;
        // Whether a socket connected to the peer would have been told
        // (port or protocol unreachable, a forbidden or unknown host, ...);
        // the others are soft and would only have been noted.
        bool hard = false;
    };
    // False when the error queue is empty.
    bool readError(Refusal& refusal);

private:
    int fd_ = -1;
    std::uint16_t localPort_ = 0;
};

// Whether a send or receive failed with the refusal of an earlier datagram
// (an entry of the error queue) rather than for a fault of its own.
bool IsReportedRefusal(int error);
