// The devices of a poll share one socket, so the kernel no longer keeps one
// device's datagrams from another's: what keeps every answer with its
// request is the address and port it comes from, the socket it comes to and
// the object it names. Here the agents are bare sockets the test drives by
// hand, so each datagram arrives exactly where and when a fault would put
// it.
#include "core/text.h"
#include "snmp/snmp_devices.h"
#include "snmp/snmp_message.h"
#include "snmp/wire_socket.h"
#include "tests/snmp/ber_test_bytes.h"
#include "tests/support/loopback_udp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace {

const QByteArray NameOid = "1.3.6.1.2.1.1.5.0";
const QByteArray DescrOid = "1.3.6.1.2.1.1.1.0";
const ByteVector SysNameTlv = Hex("06 08 2B 06 01 02 01 01 05 00");
const ByteVector SysDescrTlv = Hex("06 08 2B 06 01 02 01 01 01 00");

ByteVector AnswerFor(const QByteArray& oid, const std::string& text)
{
    return Response({Binding(Tlv(0x04, Str(text)), oid == NameOid ? SysNameTlv : SysDescrTlv)});
}

std::uint16_t PortOf(const Datagram& datagram)
{
    return ntohs(datagram.from.sin_port);
}

// An agent on 127.0.0.1 that answers only what, and when, the test says.
class HandAgent {
public:
    HandAgent() : fd_(BindLoopbackUdp(port_)) {}
    ~HandAgent() { ::close(fd_); }
    HandAgent(const HandAgent&) = delete;
    HandAgent& operator=(const HandAgent&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }

    // The next request, the event loop running while it is awaited.
    Datagram next()
    {
        Datagram request;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ReceiveDatagram(fd_, request); }, 5000)) << "no request came";
        return request;
    }
    void answer(const Datagram& request, const ByteVector& bytes) { SendBack(fd_, bytes, request); }

private:
    std::uint16_t port_ = 0;
    int fd_ = -1;
};

struct Asked {
    std::optional<QueryReply> reply;
};

void AskNoWait(SnmpDevices& devices, int device, std::uint16_t port, const QByteArray& oid, Asked& asked,
               const Text& community = "public")
{
    devices.ask(device, QueryKind::Text, "127.0.0.1", community, oid, port,
                [&asked](const QueryReply& reply) { asked.reply = reply; });
}

Text wait(Asked& asked)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked.reply.has_value(); }, 10000)) << "no reply was handed over";
    return asked.reply ? asked.reply->value : Text("(none)");
}

// Lets the event loop read whatever has come, without waiting for anything.
void Settle()
{
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
}

} // namespace

// Device 0 asks agent A, device 1 asks agent B, from the one socket of the
// poll. Whatever A sends, and whatever comes from an address or port that
// nobody asked, is never device 1's answer, even when it names device 1's
// object; device 1 takes B's own answer that comes after.
TEST(SharedSocket, OnlyTheAgentAskedAnswersItsDevice)
{
    struct Row {
        const char* name;
        QByteArray oid0;   // what device 0 asks
        QByteArray oid1;   // what device 1 asks
        // Sent before B answers; gets A's request, B's request and the agents.
        std::function<void(const Datagram&, const Datagram&, HandAgent&, HandAgent&)> strays;
        Text reply0;
    };
    const Row rows[] = {
        {"A answers B's question", NameOid, DescrOid,
         [](const Datagram& a, const Datagram&, HandAgent& agentA, HandAgent&) {
             agentA.answer(a, AnswerFor(DescrOid, "from A"));
             agentA.answer(a, AnswerFor(NameOid, "a"));
         },
         "a"},
        {"both ask the same object and A answers twice first", NameOid, NameOid,
         [](const Datagram& a, const Datagram&, HandAgent& agentA, HandAgent&) {
             agentA.answer(a, AnswerFor(NameOid, "a"));
             agentA.answer(a, AnswerFor(NameOid, "a again"));
         },
         "a"},
        {"an address nobody asked, at B's port number", NameOid, DescrOid,
         [](const Datagram& a, const Datagram& b, HandAgent&, HandAgent& agentB) {
             std::uint16_t port = agentB.port();
             const int stranger = BindUdpAt(INADDR_LOOPBACK + 3, port);   // 127.0.0.3
             ASSERT_GE(stranger, 0);
             ASSERT_TRUE(SendToLoopback(stranger, AnswerFor(DescrOid, "stranger"), PortOf(b)));
             ASSERT_TRUE(SendToLoopback(stranger, AnswerFor(NameOid, "stranger"), PortOf(a)));
             ::close(stranger);
         },
         NoValue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HandAgent agentA;
        HandAgent agentB;
        SnmpDevices devices;
        devices.setReceiveTimeout(400);
        Asked asked0;
        Asked asked1;
        AskNoWait(devices, 0, agentA.port(), row.oid0, asked0);
        AskNoWait(devices, 1, agentB.port(), row.oid1, asked1);
        const Datagram a = agentA.next();
        const Datagram b = agentB.next();
        EXPECT_EQ(PortOf(a), PortOf(b)) << "the poll's devices share one socket";
        EXPECT_EQ(devices.openSockets(), 1);

        row.strays(a, b, agentA, agentB);
        Settle();
        EXPECT_FALSE(asked1.reply.has_value()) << "device 1 took " << asked1.reply->value.toStdString();
        agentB.answer(b, AnswerFor(row.oid1, "b"));
        EXPECT_EQ(wait(asked1), "b");
        EXPECT_EQ(wait(asked0), row.reply0);
    }
}

// What was meant for an earlier poll: an answer that reaches the old
// socket after the poll began, and the old question's answer that reaches
// the new socket. Neither is taken; the request of the new poll goes out
// from another port and takes its own answer.
TEST(SharedSocket, AnswersOfAnEarlierPollAreNeverTaken)
{
    struct Row {
        const char* name;
        QByteArray oldOid;   // the earlier poll's question
        // Sent once the new poll's request is out: gets the old request,
        // the new one and the agent.
        std::function<void(const Datagram&, const Datagram&, HandAgent&)> strays;
        bool beforeNewRequest;   // the old answer comes before the new poll asks
    };
    const Row rows[] = {
        {"to the old socket before the new poll asks", NameOid,
         [](const Datagram& old, const Datagram&, HandAgent& agent) { agent.answer(old, AnswerFor(NameOid, "old")); },
         true},
        {"to the old socket after the new one is open", NameOid,
         [](const Datagram& old, const Datagram&, HandAgent& agent) { agent.answer(old, AnswerFor(NameOid, "old")); },
         false},
        {"the old question's answer on the new socket", DescrOid,
         [](const Datagram&, const Datagram& now, HandAgent& agent) {
             agent.answer(now, AnswerFor(DescrOid, "old"));
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HandAgent agent;
        SnmpDevices devices;
        devices.setReceiveTimeout(5000);
        Asked earlier;
        AskNoWait(devices, 0, agent.port(), row.oldOid, earlier);
        const Datagram old = agent.next();
        devices.beginPoll();
        if (row.beforeNewRequest) {
            row.strays(old, old, agent);
            Settle();
        }
        Asked now;
        AskNoWait(devices, 0, agent.port(), NameOid, now);
        const Datagram request = agent.next();
        EXPECT_NE(PortOf(request), PortOf(old)) << "a poll's socket is its own";
        if (!row.beforeNewRequest)
            row.strays(old, request, agent);
        Settle();
        EXPECT_FALSE(now.reply.has_value()) << "took " << now.reply->value.toStdString();
        agent.answer(request, AnswerFor(NameOid, "new"));
        EXPECT_EQ(wait(now), "new");
        EXPECT_FALSE(earlier.reply.has_value()) << "the earlier poll's request was answered";
        EXPECT_EQ(devices.openSockets(), 1) << "the earlier poll's socket is closed";
    }
}

// Two lines of ip.ini at one agent ask the same object at once. With two
// communities they share the socket, and the community each answer echoes
// says whose it is; with one community nothing in the answers tells them
// apart, so each request goes out from a socket of its own. Whichever
// order the answers come in, each device takes its own.
TEST(SharedSocket, DevicesAtOneAgentEachTakeTheirOwnAnswer)
{
    struct Row {
        const char* name;
        Text community0;
        Text community1;
        bool oneSocket;
    };
    const Row rows[] = {
        {"two communities", "public", "private", true},
        {"one community twice", "public", "public", false},
    };
    for (const Row& row : rows) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (reversed ? ", answered in reverse" : ", answered in order"));
            HandAgent agent;
            SnmpDevices devices;
            devices.setReceiveTimeout(5000);
            Asked asked0;
            Asked asked1;
            AskNoWait(devices, 0, agent.port(), NameOid, asked0, row.community0);
            AskNoWait(devices, 1, agent.port(), NameOid, asked1, row.community1);
            const Datagram first = agent.next();
            const Datagram second = agent.next();
            EXPECT_EQ(PortOf(first) == PortOf(second), row.oneSocket);
            // Each answer echoes its request's community and names the
            // request it answers.
            const auto answer = [](const Datagram& request, const char* text) {
                std::span<const std::uint8_t> community;
                EXPECT_TRUE(ReadCommunity(request.bytes, community));
                return Response({Binding(Tlv(0x04, Str(text)), SysNameTlv)}, 0, 0xA2,
                                ByteVector(community.begin(), community.end()));
            };
            const Datagram& later = reversed ? first : second;
            const Datagram& sooner = reversed ? second : first;
            agent.answer(sooner, answer(sooner, reversed ? "second" : "first"));
            agent.answer(later, answer(later, reversed ? "first" : "second"));
            // Requests go out in device order.
            EXPECT_EQ(wait(asked0), "first");
            EXPECT_EQ(wait(asked1), "second");
        }
    }
}

// The system's refusal of one device's datagram comes to the shared socket:
// it ends that device's request at once ("---") and no other's.
TEST(SharedSocket, ARefusalEndsOnlyTheRequestRefused)
{
    HandAgent agent;
    SnmpDevices devices;
    devices.setReceiveTimeout(60000);
    const std::uint16_t closed = ClosedPort();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        Asked refused;
        Asked answered;
        AskNoWait(devices, 0, closed, NameOid, refused);
        AskNoWait(devices, 1, agent.port(), NameOid, answered);
        const Datagram request = agent.next();
        EXPECT_EQ(wait(refused), NoValue);
        EXPECT_FALSE(refused.reply->error.has_value());
        Settle();
        EXPECT_FALSE(answered.reply.has_value()) << "the refusal ended another device's request";
        agent.answer(request, AnswerFor(NameOid, "here"));
        EXPECT_EQ(wait(answered), "here");
    }
}

// The event loop is held up (a long reply handler, a loaded machine) past a
// request's deadline, so its timer and its socket are due together. An
// answer that the system took in before the deadline is the device's,
// whichever the loop gets to first; one that came after the deadline is
// not, however soon it is read.
TEST(SharedSocket, AnAnswerCountsByWhenItCameNotWhenItIsRead)
{
    // The system stamps what arrives only a moment after the first socket
    // asks it to (until then an answer's arrival is taken to be its read,
    // the cautious side). The probe keeps the stamps on for the test, and
    // the cases begin once its own datagrams come back stamped.
    WireSocket probe;
    ASSERT_EQ(probe.open(), 0);
    WireSocket::Batch batch;
    const std::uint8_t byte = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const WireSocket::Outgoing datagram{WirePeer{INADDR_LOOPBACK, probe.localPort()}, {&byte, 1}};
            probe.send({&datagram, 1});
            return QTest::qWaitFor([&] { return probe.receive(batch) == 0 && batch.count() > 0; }, 1000)
                && batch.arrivedNs(0) != 0;
        },
        10000))
        << "the system never stamped an arriving datagram";
    struct Row {
        const char* name;
        bool beforeDeadline;
        Text expected;
    };
    const Row rows[] = {
        {"came in time", true, "in time"},
        {"came late", false, NoValue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HandAgent agent;
        SnmpDevices devices;
        constexpr int Timeout = 300;
        devices.setReceiveTimeout(Timeout);
        Asked asked;
        AskNoWait(devices, 0, agent.port(), NameOid, asked);
        const Datagram request = agent.next();
        // Sent no later than now, so the deadline is at least this far off.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
        const auto pastDeadline = [&] { return std::chrono::steady_clock::now() > deadline + std::chrono::milliseconds(50); };
        const auto queued = [&] { return QueuedBytes(PortOf(request)) > 0; };
        // The loop is held (no events processed) from here until both
        // conditions hold.
        const auto holdLoopUntil = [](const std::function<bool()>& done) {
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!done() && std::chrono::steady_clock::now() < giveUp)
                ::usleep(1000);
            return done();
        };
        if (row.beforeDeadline) {
            agent.answer(request, AnswerFor(NameOid, "in time"));
            ASSERT_TRUE(holdLoopUntil(queued)) << "the answer never reached the socket";
            ASSERT_TRUE(holdLoopUntil(pastDeadline));
        } else {
            ASSERT_TRUE(holdLoopUntil(pastDeadline));
            agent.answer(request, AnswerFor(NameOid, "late"));
            ASSERT_TRUE(holdLoopUntil(queued)) << "the answer never reached the socket";
        }
        ASSERT_FALSE(asked.reply.has_value()) << "handed over while the loop was held";
        EXPECT_EQ(wait(asked), row.expected);
    }
}
