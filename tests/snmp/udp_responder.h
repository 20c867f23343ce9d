#pragma once

#include "snmp/ber_writer.h"
#include "tests/support/loopback_udp.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// A stand-in agent on 127.0.0.1 at a port of the system's choosing, running
// in its own thread so it answers while the test's thread waits in the
// client. It records every request and sends the canned answer, if any,
// back to the sender; a decoy goes out first from another port.
class UdpResponder {
public:
    UdpResponder();
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    std::uint16_t port() const { return port_; }

    void SetAnswer(const ByteVector& answer, bool send = true);
    void SetDecoy(const ByteVector& decoy);

    int RequestCount() const { return requests_.load(); }
    ByteVector LastRequest() const;

private:
    void Run();

    int socket_ = -1;
    int decoySocket_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    ByteVector answer_;
    bool sendAnswer_ = false;
    ByteVector decoy_;
    ByteVector lastRequest_;
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
