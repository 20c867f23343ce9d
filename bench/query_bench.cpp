// Round trip of one QueryText against a loopback responder, beside the floor
// of the same exchange done with bare socket calls in the same run.
//
//   query_bench [rounds]     (default 3000)
//
// The responder is a thread answering every request with a canned reply
// (INTEGER 235), so both sides measure the same agent.
#include "app/monitor_state.h"
#include "snmp/snmp_client.h"
#include "snmp/snmp_message.h"
#include "snmp/snmp_value_query.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const Oid = "1.3.6.1.4.1.17095.4.1.3.1.0";

// GetResponse, community "public", the binding's value INTEGER 235
const std::uint8_t CannedReply[] = {
    0x30, 0x2D, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c', 0xA2, 0x20, 0x02,
    0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x15, 0x30, 0x13, 0x06, 0x0D, 0x2B, 0x06,
    0x01, 0x04, 0x01, 0x81, 0x85, 0x47, 0x04, 0x01, 0x03, 0x01, 0x00, 0x02, 0x02, 0x00, 0xEB};

class Responder {
public:
    Responder()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("responder");
            std::exit(1);
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~Responder()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    void Run()
    {
        std::uint8_t buffer[2048];
        while (!stop_) {
            pollfd entry{fd_, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            if (::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) > 0)
                ::sendto(fd_, CannedReply, sizeof CannedReply, 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The least any client can do: the same datagram out and back on a fresh
// socket, blocking in recv.
void RawRoundTrip(std::uint16_t port, const ByteVector& request)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    ::send(fd, request.data(), request.size(), 0);
    std::uint8_t buffer[8192];
    if (::recv(fd, buffer, sizeof buffer, 0) != static_cast<ssize_t>(sizeof CannedReply)) {
        std::fprintf(stderr, "raw round trip failed\n");
        std::exit(1);
    }
    ::close(fd);
}

// The sample below which the given share of all samples lie.
double Percentile(std::vector<double> samples, double share)
{
    const auto at = static_cast<std::ptrdiff_t>(share * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + at, samples.end());
    return samples[static_cast<std::size_t>(at)];
}

template <typename F>
double Time(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3000;

    Responder responder;
    ByteVector request;
    if (!EncodeGetRequest("public", Oid, request))
        return 1;

    MonitorState state;
    SnmpClient client;
    SnmpValueQuery query(state, client);

    std::vector<double> raw;
    std::vector<double> queried;
    raw.reserve(static_cast<std::size_t>(rounds));
    queried.reserve(static_cast<std::size_t>(rounds));

    // Warm up both paths, then alternate them so that drift of the machine
    // (other processes, frequency) falls on both alike.
    for (int i = 0; i < 200; ++i) {
        RawRoundTrip(responder.port(), request);
        if (query.QueryText("127.0.0.1", "public", Oid, responder.port()) != "235")
            return 1;
    }
    for (int i = 0; i < rounds; ++i) {
        raw.push_back(Time([&] { RawRoundTrip(responder.port(), request); }));
        queried.push_back(Time([&] {
            if (query.QueryText("127.0.0.1", "public", Oid, responder.port()) != "235")
                std::exit(1);
        }));
    }

    const double floor = Percentile(raw, 0.5);
    const double median = Percentile(queried, 0.5);
    std::printf("rounds                     %d\n", rounds);
    std::printf("raw socket round trip      %.1f us median (p10 %.1f, p90 %.1f)\n", floor, Percentile(raw, 0.1),
                Percentile(raw, 0.9));
    std::printf("QueryText round trip       %.1f us median (p10 %.1f, p90 %.1f)\n", median, Percentile(queried, 0.1),
                Percentile(queried, 0.9));
    std::printf("ratio                      %.2f (goal <= 1.5)\n", median / floor);
    return 0;
}
