#include "tests/snmp/udp_responder.h"

#include <unistd.h>

#include <chrono>

UdpResponder::UdpResponder()
{
    socket_ = BindLoopbackUdp(port_);
    std::uint16_t decoyPort = 0;
    decoySocket_ = BindLoopbackUdp(decoyPort);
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
    while (!stop_) {
        Datagram request;
        if (!ReceiveDatagram(socket_, request))
            continue;
        ByteVector answer;
        ByteVector decoy;
        bool send = false;
        {
            std::lock_guard lock(mutex_);
            lastRequest_ = request.bytes;
            answer = answer_;
            decoy = decoy_;
            send = sendAnswer_;
        }
        ++requests_;
        if (!decoy.empty()) {
            SendBack(decoySocket_, decoy, request);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (send)
            SendBack(socket_, answer, request);
    }
}
