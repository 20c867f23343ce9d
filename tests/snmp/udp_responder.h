#pragma once

#include "snmp/ber_writer.h"
#include "tests/support/loopback_udp.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// A stand-in agent on 127.0.0.1 at a port of the system's choosing, running
// in its own thread so it answers while the test's thread waits in the
// client. It records every request and sends the canned answer, if any,
// back to the sender; a decoy goes out first from another port.
class UdpResponder {
public:
    // The answer to the request of this number (counted from 1); none for
    // silence.
    using AnswerFor = std::function<std::optional<ByteVector>(int request)>;

    UdpResponder();
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    std::uint16_t port() const { return port_; }

    void setAnswer(const ByteVector& answer, bool send = true);
    // Answers that tell which request they belong to; replaces SetAnswer's.
    void setAnswers(AnswerFor answers);
    void setDecoy(const ByteVector& decoy);
    // Each answer goes out this long after its request came in (within the
    // thread's 20 ms turn), while later requests are still taken in.
    void setDelay(std::chrono::milliseconds delay);

    int requestCount() const { return requests_.load(); }
    int answersSent() const { return answersSent_.load(); }
    ByteVector lastRequest() const;
    // The source port of every request so far, in order.
    std::vector<std::uint16_t> requestPorts() const;

private:
    struct Pending {
        std::chrono::steady_clock::time_point due;
        ByteVector answer;
        Datagram to;
    };

    void run();
    void sendDue();

    int socket_ = -1;
    int decoySocket_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    ByteVector answer_;
    bool sendAnswer_ = false;
    AnswerFor answers_;
    ByteVector decoy_;
    std::chrono::milliseconds delay_{0};
    ByteVector lastRequest_;
    std::vector<std::uint16_t> requestPorts_;
    std::vector<Pending> pending_;   // touched by the agent's thread only
    std::atomic<int> requests_{0};
    std::atomic<int> answersSent_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
