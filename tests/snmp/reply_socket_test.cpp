// Every request carries request-id 0, so what keeps an answer with its
// request is the socket it comes to: a socket given up on (a time-out, a
// dropped request, a new poll) is never read again, its successor has
// another port, and the kernel drops what comes from anyone but the device.
#include "core/text.h"
#include "snmp/snmp_devices.h"
#include "tests/snmp/ber_test_bytes.h"
#include "tests/snmp/udp_responder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <arpa/inet.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace {

const QByteArray SysNameOid = "1.3.6.1.2.1.1.5.0";

ByteVector TextAnswer(const std::string& text)
{
    return Response({Binding(Tlv(0x04, Str(text)))});
}

// Answers that name the request they answer: "reply 1", "reply 2", ...
UdpResponder::AnswerFor Numbered()
{
    return [](int request) -> std::optional<ByteVector> { return TextAnswer("reply " + std::to_string(request)); };
}

// Asks device 0 without waiting; the reply, if one is ever handed over,
// lands in reply.
void AskNoWait(SnmpDevices& devices, std::uint16_t port, std::optional<QueryReply>& reply)
{
    devices.ask(0, QueryKind::Text, "127.0.0.1", "public", SysNameOid, port, [&reply](const QueryReply& r) { reply = r; });
}

QueryReply AskAndWait(SnmpDevices& devices, std::uint16_t port)
{
    std::optional<QueryReply> reply;
    AskNoWait(devices, port, reply);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 10000)) << "no reply was handed over";
    return reply.value_or(QueryReply{"(none)", std::nullopt, {}, {}});
}

void WaitForRequests(const UdpResponder& agent, int count)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent.requestCount() >= count; }, 10000)) << "the request never came";
}

// A UDP socket bound to address (host byte order) at port, 0 for any.
int BoundSocket(std::uint32_t address, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw std::runtime_error("bind");
    return fd;
}

} // namespace

// Whatever happened to the first request, the second one goes out from
// the same port only if the first was answered in time and no poll has
// begun since: within a poll the socket is kept, so the requests answered
// in time cost no reopening.
TEST(ReplySocket, SocketIsRenewedExactlyWhenARequestWasGivenUpOrAPollBegins)
{
    struct Row {
        const char* name;
        bool answerFirst;
        std::function<void(SnmpDevices&, UdpResponder&)> first;
        bool newPort;
    };
    const auto answered = [](SnmpDevices& d, UdpResponder& a) { EXPECT_EQ(AskAndWait(d, a.port()).value, "here"); };
    // The first request is left waiting once the agent has it. Where its
    // reply would land outlives the step: the channel holds on to it until
    // the request is dropped.
    std::optional<QueryReply> dropped;
    const auto waiting = [&dropped](std::function<void(SnmpDevices&)> then) {
        return [then, &dropped](SnmpDevices& d, UdpResponder& a) {
            AskNoWait(d, a.port(), dropped);
            WaitForRequests(a, 1);
            then(d);
            EXPECT_FALSE(dropped.has_value());
        };
    };
    const Row rows[] = {
        {"answered in time", true, answered, false},
        {"poll begun after an answer", true,
         [&](SnmpDevices& d, UdpResponder& a) {
             answered(d, a);
             d.beginPoll();
         },
         true},
        {"timed out", false, [](SnmpDevices& d, UdpResponder& a) { EXPECT_EQ(AskAndWait(d, a.port()).value, NoValue); },
         true},
        {"poll begun while waiting", false, waiting([](SnmpDevices& d) { d.beginPoll(); }), true},
        {"cancelled while waiting", false, waiting([](SnmpDevices& d) { d.cancel(0); }), true},
        {"dropped by the next request", false, waiting([](SnmpDevices&) {}), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dropped.reset();
        UdpResponder agent;
        agent.setAnswers([&row](int request) -> std::optional<ByteVector> {
            if (request == 1 && !row.answerFirst)
                return std::nullopt;
            return TextAnswer("here");
        });
        SnmpDevices devices;
        devices.setReceiveTimeout(200);
        EXPECT_EQ(devices.localPort(0), 0);
        row.first(devices, agent);
        EXPECT_EQ(AskAndWait(devices, agent.port()).value, "here");

        const std::vector<std::uint16_t> ports = agent.requestPorts();
        ASSERT_EQ(ports.size(), 2u);
        EXPECT_EQ(ports[0] != ports[1], row.newPort) << ports[0] << " then " << ports[1];
        EXPECT_EQ(devices.localPort(0), ports[1]);
        EXPECT_EQ(devices.openSockets(), 1) << "the given-up socket is closed once its successor is open";
        EXPECT_FALSE(dropped.has_value()) << "a dropped request was answered";
    }
}

// The agent answers every request, but only after 450 ms. A late answer
// carries the same object identifier as the next request's, so nothing in
// it tells it apart: it must never be read at all.
TEST(ReplySocket, LateAnswerIsNeverTakenForTheNextRequest)
{
    constexpr int Rounds = 3;
    struct Row {
        const char* name;
        int timeout;               // ms
        bool beginPoll;            // each request but the last is dropped by a new poll
        Text lastReply;            // what the last request gets
    };
    const Row rows[] = {
        // Each request times out before its answer comes, which comes
        // while the next one waits.
        {"after a time-out", 300, false, "---"},
        // Each request is dropped as soon as the agent has it; the last one
        // waits long enough for its own answer.
        {"after a new poll", 5000, true, "reply 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UdpResponder agent;
        agent.setAnswers(Numbered());
        agent.setDelay(std::chrono::milliseconds(450));
        SnmpDevices devices;
        devices.setReceiveTimeout(row.timeout);

        std::vector<std::optional<QueryReply>> replies(Rounds);
        std::set<std::uint16_t> localPorts;
        for (int round = 0; round < Rounds; ++round) {
            SCOPED_TRACE(round + 1);
            auto& reply = replies[static_cast<std::size_t>(round)];
            AskNoWait(devices, agent.port(), reply);
            WaitForRequests(agent, round + 1);
            localPorts.insert(devices.localPort(0));
            if (row.beginPoll && round + 1 < Rounds)
                devices.beginPoll();
            else
                ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 10000));
        }
        // Until every answer has come, so that a late one had its chance.
        ASSERT_TRUE(QTest::qWaitFor([&] { return agent.answersSent() == Rounds; }, 10000));
        QCoreApplication::processEvents();

        for (int round = 0; round + 1 < Rounds; ++round) {
            const auto& reply = replies[static_cast<std::size_t>(round)];
            if (row.beginPoll) {
                EXPECT_FALSE(reply.has_value()) << "a dropped request was answered";
            } else {
                ASSERT_TRUE(reply.has_value());
                EXPECT_EQ(reply->value, NoValue) << "request " << round + 1;
            }
        }
        ASSERT_TRUE(replies.back().has_value());
        EXPECT_EQ(replies.back()->value, row.lastReply);
        EXPECT_EQ(agent.requestCount(), Rounds) << "one datagram a request";
        EXPECT_EQ(localPorts.size(), static_cast<std::size_t>(Rounds)) << "each request from a port of its own";
        EXPECT_FALSE(localPorts.contains(0));
    }
}

// While a request waits, datagrams that look like its answer come to the
// channel's port from anyone but the device: another port of the device's
// address, and the device's port number on another address. None is read;
// the device's own answer still is.
TEST(ReplySocket, ForgedDatagramsAreNeverTheReply)
{
    struct Row {
        const char* name;
        bool agentAnswers;
        Text reply;
    };
    const Row rows[] = {
        {"the device silent", false, NoValue},
        {"the device answering after the forgeries", true, "agent"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UdpResponder agent;
        const bool answers = row.agentAnswers;
        agent.setAnswers([answers](int) -> std::optional<ByteVector> {
            if (!answers)
                return std::nullopt;
            return TextAnswer("agent");
        });
        // The forgeries go out as soon as the agent has the request, long
        // before its answer.
        agent.setDelay(std::chrono::milliseconds(150));
        SnmpDevices devices;
        devices.setReceiveTimeout(1000);

        std::optional<QueryReply> reply;
        AskNoWait(devices, agent.port(), reply);
        WaitForRequests(agent, 1);
        const std::uint16_t target = devices.localPort(0);
        ASSERT_NE(target, 0);

        const int otherPort = BoundSocket(INADDR_LOOPBACK, 0);
        const int otherAddress = BoundSocket(INADDR_LOOPBACK + 1, agent.port());   // 127.0.0.2
        const ByteVector forged = TextAnswer("forged");
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(SendToLoopback(otherPort, forged, target));
            ASSERT_TRUE(SendToLoopback(otherAddress, forged, target));
        }
        // Nothing is handed over before the event loop runs, so the channel
        // was still waiting when the forgeries came.
        EXPECT_FALSE(reply.has_value());
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 10000));
        EXPECT_EQ(reply->value, row.reply);
        EXPECT_FALSE(reply->error.has_value());
        ::close(otherPort);
        ::close(otherAddress);
    }
}
