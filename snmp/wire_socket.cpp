/*
 * Sends and receives UDP datagrams for many peers over one unconnected socket, in batches. open
 * switches on the error queue and arrival stamps before it binds, and receive fills a reusable
 * Batch whose accessors read straight from the buffers the kernel wrote. Refusals travel
 * separately: a send or receive may return such an error, IsReportedRefusal recognises it, and
 * readError takes the details from the queue.
 */
#include "snmp/wire_socket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <linux/net_tstamp.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

sockaddr_in SocketAddress(WirePeer peer)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(peer.port);
    address.sin_addr.s_addr = htonl(peer.address);
    return address;
}

WirePeer PeerOf(const sockaddr_in& address)
{
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// What a socket connected to the peer would have been told as an error of
// its own; the rest only marks the route.
bool HardIcmpError(std::uint8_t type, std::uint8_t code)
{
    // Parameter problems count as hard whatever their code.
    if (type == ICMP_PARAMETERPROB)
        return true;
    if (type != ICMP_DEST_UNREACH)
        return false;
    switch (code) {
    case ICMP_PROT_UNREACH:
    case ICMP_PORT_UNREACH:
    case ICMP_FRAG_NEEDED:
    case ICMP_NET_UNKNOWN:
    case ICMP_HOST_UNKNOWN:
    case ICMP_HOST_ISOLATED:
    case ICMP_NET_ANO:
    case ICMP_HOST_ANO:
    case ICMP_PKT_FILTERED:
    case ICMP_PREC_VIOLATION:
    case ICMP_PREC_CUTOFF:
        return true;
    // Plain network or host unreachable end up here, as they may pass when the route recovers.
    default:
        return false;
    }
}

} // namespace

bool IsReportedRefusal(int error)
{
    switch (error) {
    case ECONNREFUSED:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENONET:
    case ENOPROTOOPT:
    case EPROTO:
    case EMSGSIZE:
        return true;
    default:
        return false;
    }
}

int WireSocket::open()
{
    close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        return errno;
    const int on = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // Unlike SO_TIMESTAMP, this stamps nothing when the system took the
    // datagram in without a stamp (the first moments after the first
    // socket asking for stamps), rather than the time of the read.
    const int stamps = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;
    // The arrival stamp tells an answer that came in time from one that came
    // late, however late the event loop gets to reading it.
    if (::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0
        || ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPING, &stamps, sizeof stamps) != 0
        || ::bind(fd_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0
        || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        // Saved before close(), which may overwrite errno.
        const int error = errno;
        close();
        return error;
    }
    localPort_ = ntohs(local.sin_port);
    return 0;
}

void WireSocket::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    localPort_ = 0;
}

// Works through the datagrams in chunks, so 70 of them need at least three calls: 32, 32 and 6. If
// a call takes only 5, the next chunk starts at the sixth, because sent is the index of the first
// datagram not yet out. An empty span makes no call and returns no error.
WireSocket::SendOutcome WireSocket::send(std::span<const Outgoing> datagrams)
{
    constexpr std::size_t Chunk = 32;
    std::array<mmsghdr, Chunk> messages{};
    std::array<iovec, Chunk> parts{};
    std::array<sockaddr_in, Chunk> peers{};
    SendOutcome outcome;
    while (outcome.sent < datagrams.size()) {
        const std::size_t count = std::min(Chunk, datagrams.size() - outcome.sent);
        for (std::size_t i = 0; i < count; ++i) {
            const Outgoing& datagram = datagrams[outcome.sent + i];
            peers[i] = SocketAddress(datagram.peer);
            // iovec has no const form; sending only reads the bytes.
            parts[i] = {const_cast<std::uint8_t*>(datagram.bytes.data()), datagram.bytes.size()};
            // The arrays are reused for each chunk, so the header is reset before it is filled.
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &peers[i];
            messages[i].msg_hdr.msg_namelen = sizeof peers[i];
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(fd_, messages.data(), static_cast<unsigned>(count), 0);
        if (sent < 0) {
            // Nothing of this chunk went out, so the same chunk is built and tried again.
            if (errno == EINTR)
                continue;
            outcome.error = errno;
            return outcome;
        }
        // A call that stops short drops the error of the first datagram it
        // did not send: the next call tells it.
        outcome.sent += static_cast<std::size_t>(sent);
    }
    return outcome;
}

// Everything recvmmsg writes to, side by side by index: entry i of each array belongs to datagram
// i. The headers hold pointers into the other arrays, so a Room must not be moved or copied once
// receive has filled it.
struct WireSocket::Batch::Room {
    std::array<std::array<std::uint8_t, DatagramRoom>, BatchSize> datagrams;
    std::array<mmsghdr, BatchSize> messages;
    std::array<iovec, BatchSize> parts;
    std::array<sockaddr_in, BatchSize> peers;
    // CMSG_FIRSTHDR reads the bytes as a cmsghdr, which a plain char array would not be aligned
    // for.
    struct alignas(cmsghdr) Control {
        char bytes[CMSG_SPACE(sizeof(scm_timestamping))];
    };
    std::array<Control, BatchSize> controls;
};

// Left uninitialised: the system writes only what comes, and a page of
// room never written is never made resident.
WireSocket::Batch::Batch() : room_(new Room) {}

// Defined here because unique_ptr needs the complete Room to delete it.
WireSocket::Batch::~Batch() = default;

WirePeer WireSocket::Batch::peer(std::size_t i) const
{
    return PeerOf(room_->peers[i]);
}

std::size_t WireSocket::Batch::size(std::size_t i) const
{
    return room_->messages[i].msg_len;
}

std::span<const std::uint8_t> WireSocket::Batch::bytes(std::size_t i) const
{
    // Limited to what was stored: a datagram of 9000 bytes has size 9000 but gives only its first
    // 8192 bytes.
    return {room_->datagrams[i].data(), std::min(size(i), DatagramRoom)};
}

std::int64_t WireSocket::Batch::arrivedNs(std::size_t i) const
{
    msghdr& header = room_->messages[i].msg_hdr;
    // Control data was cut off, so a stamp in it might be incomplete; it counts as not stamped.
    if (header.msg_flags & MSG_CTRUNC)
        return 0;
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_TIMESTAMPING) {
            scm_timestamping stamps{};
            std::memcpy(&stamps, CMSG_DATA(part), sizeof stamps);
            // The first of the three stamps is the software one, which is the kind open asks for.
            // Were it all zero, the result would be 0 as well, the value for no stamp.
            const timespec& software = stamps.ts[0];
            // Widened before multiplying, so the product is computed in 64 bits: 2 s and 5 ns give
            // 2000000005.
            return std::int64_t{software.tv_sec} * 1'000'000'000 + software.tv_nsec;
        }
    }
    return 0;
}

int WireSocket::receive(Batch& batch)
{
    Batch::Room& room = *batch.room_;
    // Set before the call, so after an error the batch is empty rather than showing the datagrams
    // of the last receive.
    batch.count_ = 0;
    for (std::size_t i = 0; i < BatchSize; ++i) {
        room.parts[i] = {room.datagrams[i].data(), DatagramRoom};
        // The kernel overwrites the name length, control length and flags of each header it uses,
        // so all are set up afresh for every receive. A shortened length left over would cut the
        // next address or stamp.
        room.messages[i] = {};
        room.messages[i].msg_hdr.msg_name = &room.peers[i];
        room.messages[i].msg_hdr.msg_namelen = sizeof room.peers[i];
        room.messages[i].msg_hdr.msg_iov = &room.parts[i];
        room.messages[i].msg_hdr.msg_iovlen = 1;
        room.messages[i].msg_hdr.msg_control = room.controls[i].bytes;
        room.messages[i].msg_hdr.msg_controllen = sizeof room.controls[i].bytes;
    }
    int received;
    do {
        // MSG_TRUNC makes each length the datagram's real one, so a reply
        // that did not fit is seen as such.
        received = ::recvmmsg(fd_, room.messages.data(), BatchSize, MSG_DONTWAIT | MSG_TRUNC, nullptr);
    } while (received < 0 && errno == EINTR);
    // An empty queue is a normal result: 0 with a count of 0.
    if (received < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
    batch.count_ = static_cast<std::size_t>(received);
    // An entry without a full IPv4 address is zeroed, so peer() gives address 0 and port 0 instead
    // of leftover bytes from an earlier receive.
    for (std::size_t i = 0; i < batch.count_; ++i)
        if (room.messages[i].msg_hdr.msg_namelen != sizeof(sockaddr_in) || room.peers[i].sin_family != AF_INET)
            room.peers[i] = {};
    return 0;
}

bool WireSocket::readError(Refusal& refusal)
{
    // Receives the start of the datagram the error is about. It is not evaluated; peer and control
    // carry what is needed.
    std::array<std::uint8_t, 64> payload{};
    alignas(cmsghdr) std::array<char, 256> control{};
    sockaddr_in peer{};
    iovec part{payload.data(), payload.size()};
    msghdr message{};
    // For the error queue, the system fills in the address the failed datagram was sent to, not
    // that of the router that reported it.
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t n;
    do {
        n = ::recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // Any failure ends the reading, so a caller can loop until false.
    if (n < 0)
        return false;
    // Starts with error 0 and soft, which remains if no IP_RECVERR part is found below.
    refusal = Refusal{PeerOf(peer), 0, false};
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR)
            continue;
        const auto* error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        refusal.error = static_cast<int>(error->ee_errno);
        // Type and code have their ICMP meaning only for this origin, so errors raised by the
        // local system stay soft.
        refusal.hard = error->ee_origin == SO_EE_ORIGIN_ICMP && HardIcmpError(error->ee_type, error->ee_code);
    }
    return true;
}
