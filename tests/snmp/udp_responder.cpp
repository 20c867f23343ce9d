/*
 * Answers datagrams on a loopback socket from a thread of its own, under settings the test may
 * change at any time. Each turn of the loop sends the delayed answers that are due, waits for one
 * datagram, records it and copies the settings under the mutex, then replies with the lock
 * released. The counters and the stop flag are atomics, and the list of delayed answers belongs to
 * the thread, so neither needs the mutex. Destruction joins the thread before closing the sockets
 * it uses.
 */
#include "tests/snmp/udp_responder.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>

UdpResponder::UdpResponder()
{
    socket_ = BindLoopbackUdp(port_);
    std::uint16_t decoyPort = 0;
    decoySocket_ = BindLoopbackUdp(decoyPort);
    thread_ = std::thread([this] { run(); });
}

UdpResponder::~UdpResponder()
{
    stop_ = true;
    thread_.join();
    ::close(socket_);
    ::close(decoySocket_);
}

void UdpResponder::setAnswer(const ByteVector& answer, bool send)
{
    std::lock_guard lock(mutex_);
    answer_ = answer;
    sendAnswer_ = send;
    answers_ = nullptr;
}

void UdpResponder::setAnswers(AnswerFor answers)
{
    std::lock_guard lock(mutex_);
    answers_ = std::move(answers);
}

void UdpResponder::setDecoy(const ByteVector& decoy)
{
    std::lock_guard lock(mutex_);
    decoy_ = decoy;
}

void UdpResponder::setDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

ByteVector UdpResponder::lastRequest() const
{
    std::lock_guard lock(mutex_);
    return lastRequest_;
}

std::vector<std::uint16_t> UdpResponder::requestPorts() const
{
    std::lock_guard lock(mutex_);
    return requestPorts_;
}

void UdpResponder::sendDue()
{
    const auto now = std::chrono::steady_clock::now();
    // Answers still waiting move to the front and due ones to the tail, both in arrival order, so
    // one erase drops all that were sent.
    auto due = std::stable_partition(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.due > now; });
    for (auto it = due; it != pending_.end(); ++it) {
        SendBack(socket_, it->answer, it->to);
        ++answersSent_;
    }
    pending_.erase(due, pending_.end());
}

void UdpResponder::run()
{
    while (!stop_) {
        sendDue();
        Datagram request;
        if (!ReceiveDatagram(socket_, request))
            continue;
        std::optional<ByteVector> answer;
        ByteVector decoy;
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(mutex_);
            lastRequest_ = request.bytes;
            requestPorts_.push_back(ntohs(request.from.sin_port));
            // The function wins over the fixed answer, which is why setAnswer clears it. It runs
            // with the mutex held, so it must not call this object's setters or lastRequest().
            if (answers_)
                answer = answers_(requests_.load() + 1);
            else if (sendAnswer_)
                answer = answer_;
            decoy = decoy_;
            delay = delay_;
        }
        ++requests_;
        if (!decoy.empty()) {
            SendBack(decoySocket_, decoy, request);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (answer && delay.count() > 0)
            pending_.push_back({std::chrono::steady_clock::now() + delay, *answer, request});
        else if (answer) {
            SendBack(socket_, *answer, request);
            ++answersSent_;
        }
    }
}
