#include "tests/snmp/udp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

int BoundSocket(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("bind");
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

UdpResponder::UdpResponder()
{
    socket_ = BoundSocket(port_);
    std::uint16_t decoyPort = 0;
    decoySocket_ = BoundSocket(decoyPort);
    thread_ = std::thread([this] { Run(); });
}

UdpResponder::~UdpResponder()
{
    stop_ = true;
    thread_.join();
    ::close(socket_);
    ::close(decoySocket_);
}

void UdpResponder::SetAnswer(const ByteVector& answer, bool send)
{
    std::lock_guard lock(mutex_);
    answer_ = answer;
    sendAnswer_ = send;
}

void UdpResponder::SetDecoy(const ByteVector& decoy)
{
    std::lock_guard lock(mutex_);
    decoy_ = decoy;
}

ByteVector UdpResponder::LastRequest() const
{
    std::lock_guard lock(mutex_);
    return lastRequest_;
}

void UdpResponder::Run()
{
    std::uint8_t buffer[65536];
    while (!stop_) {
        pollfd entry{socket_, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            continue;
        ByteVector answer;
        ByteVector decoy;
        bool send = false;
        {
            std::lock_guard lock(mutex_);
            lastRequest_.assign(buffer, buffer + n);
            answer = answer_;
            decoy = decoy_;
            send = sendAnswer_;
        }
        ++requests_;
        if (!decoy.empty()) {
            ::sendto(decoySocket_, decoy.data(), decoy.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (send)
            ::sendto(socket_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}

std::uint16_t ClosedPort()
{
    std::uint16_t port = 0;
    ::close(BoundSocket(port));
    return port;
}
