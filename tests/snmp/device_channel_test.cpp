// One request at a time through the program's SNMP client (SnmpDevices, with
// its socket shared by the devices) against a stand-in agent on 127.0.0.1: the
// bytes sent, the values decoded from what comes back, silence, refusal,
// datagrams that are no answer, socket errors, and the end of the program.
#include "core/text.h"
#include "snmp/device_channel.h"
#include "snmp/snmp_devices.h"
#include "snmp/snmp_message.h"
#include "tests/snmp/ber_test_bytes.h"
#include "tests/snmp/udp_responder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// The object that Binding names when a test gives no other name. The two have to agree, because
// the channel passes over a reply that is bound to a different object.
const QByteArray SysName = "1.3.6.1.2.1.1.5.0";
constexpr int ShortTimeout = 300;   // ms; silence in most cases costs this

// A whole reply datagram with a single binding, which is all that most tests need from the agent.
ByteVector Answer(const ByteVector& value, int errorStatus = 0)
{
    return Response({Binding(value)}, errorStatus);
}

// Builds the expected message with the system's own text for the code, so the comparison does not
// depend on the wording or language of strerror on the machine that runs the test.
QString SocketError(int code)
{
    return QStringLiteral("Socket Error # %1\n%2").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
}

// Every test gets its own agent and its own client, so request counts start afresh. Members are
// destroyed in reverse order: devices goes first, while the agent it talks to still exists.
class DeviceChannelTest : public ::testing::Test {
protected:
    void SetUp() override { devices.setReceiveTimeout(ShortTimeout); }

    // Asks and lets the event loop run until the reply is handed over; the
    // reply never comes from inside Ask itself.
    QueryReply ask(QueryKind kind, const Text& host, const QByteArray& oid, int port, const Text& community = "public")
    {
        std::optional<QueryReply> reply;
        bool insideAsk = true;
        // The callback holds references to reply and insideAsk. The flag stays true until
        // devices.ask has returned, so a reply handed over during that call is caught, even though
        // its value would be right.
        devices.ask(0, kind, host, community, oid, port, [&](const QueryReply& r) {
            EXPECT_FALSE(insideAsk) << "the reply came from inside Ask";
            reply = r;
        });
        insideAsk = false;
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 10000)) << "no reply was handed over";
        return reply.value_or(QueryReply{"(none)", std::nullopt, {}, {}});
    }

    // The plain question of most tests: SysName as text from the agent. Only the host can be
    // varied; a test that needs another port, object or kind calls ask itself.
    QueryReply text1(const Text& host = "127.0.0.1") { return ask(QueryKind::Text, host, SysName, agent.port()); }

    UdpResponder agent;
    SnmpDevices devices;
};

struct ReplyCase {
    const char* name;
    ByteVector answer;
    Text text;
};

} // namespace

TEST_F(DeviceChannelTest, ValuesAsTheDeviceSendsThem)
{
    // Ends as the length of the longest octet string whose whole reply still fits the receive
    // buffer; the expected text of the "filling" row is built from the same number.
    std::size_t fill = DeviceChannel::ReceiveBufferSize;
    ByteVector fullReply;
    // The first try carries ReceiveBufferSize - 1 bytes of text and is too long once the envelope
    // is added. Each further turn takes one byte off until the datagram fits.
    do {
        fullReply = Answer(Tlv(0x04, ByteVector(--fill, 'y')));
    } while (fullReply.size() > DeviceChannel::ReceiveBufferSize);
    // Fitting is not enough, the size has to be met exactly. A turn can shorten the datagram by
    // more than one byte when a length field also gets shorter, and the loop could then step over
    // the exact size.
    ASSERT_EQ(fullReply.size(), DeviceChannel::ReceiveBufferSize);

    // Two kinds of row end in NoValue. An answer to the question that holds nothing usable, such
    // as an empty string, null or error-status 2 with the value 7, ends the request at once. The
    // rows after the comment about the wait are passed over, so each of them costs the full
    // ShortTimeout.
    const ReplyCase rows[] = {
        {"integer", Answer(Hex("02 02 00 EB")), "235"},
        {"octet string", Answer(Tlv(0x04, Str("Szerver 1"))), "Szerver 1"},
        {"object identifier", Answer(Hex("06 08 2B 06 01 04 01 81 85 47")), "1.3.6.1.4.1.17095"},
        {"empty octet string", Answer(Hex("04 00")), NoValue},
        {"null", Answer(Hex("05 00")), NoValue},
        {"error-status 2 with a value", Answer(Hex("02 01 07"), 2), NoValue},
        {"two bindings: the last stands",
         Response({Binding(Tlv(0x04, Str("first"))), Binding(Tlv(0x04, Str("second")))}), "second"},
        {"two bindings, the last empty", Response({Binding(Tlv(0x04, Str("first"))), Binding(Hex("04 00"))}), NoValue},
        {"datagram filling the receive buffer", fullReply, Text(fill, 'y')},
        // Not an answer to the question: the wait goes on until its end.
        {"no bindings", Response({}), NoValue},
        {"binding of another object", Response({Binding(Tlv(0x04, Str("other")), Hex("06 08 2B 06 01 02 01 01 01 00"))}),
         NoValue},
        {"not an SNMP message", Str("garbage"), NoValue},
        {"truncated message", ByteVector(fullReply.begin(), fullReply.begin() + 40), NoValue},
        {"datagram of zero length", {}, NoValue},
    };
    for (const ReplyCase& row : rows) {
        SCOPED_TRACE(row.name);
        agent.setAnswer(row.answer);
        // The agent counts over all rows, so each row is measured against the count before it. The
        // check for exactly one more also covers the rows that time out: silence does not make the
        // client send again.
        const int before = agent.requestCount();
        const QueryReply reply = text1();
        EXPECT_EQ(reply.value, row.text);
        EXPECT_FALSE(reply.error.has_value()) << reply.error.value_or(QString()).toStdString();
        EXPECT_EQ(agent.requestCount(), before + 1) << "one datagram, no retry";
    }
}

TEST_F(DeviceChannelTest, RequestIsTheEncodedGetWithTheDevicesCommunity)
{
    const QByteArray oid = "1.3.6.1.4.1.17095.4.1.3.1.0";
    // The binding has to name the object asked for here; with the default name the channel would
    // pass over the answer and the value would never arrive.
    agent.setAnswer(Response({Binding(Hex("02 01 01"), Hex("06 0D 2B 06 01 04 01 81 85 47 04 01 03 01 00"))}));
    EXPECT_EQ(ask(QueryKind::Text, "127.0.0.1", oid, agent.port(), "d4-\xF6ld").value, "1");
    // The expected bytes depend on nothing but the community and the identifier. The byte \xF6 is
    // not ASCII, so the comparison also shows that the community goes out byte for byte.
    ByteVector expected;
    ASSERT_TRUE(EncodeGetRequest("d4-\xF6ld", oid.toStdString(), expected));
    EXPECT_EQ(agent.lastRequest(), expected);
    EXPECT_EQ(agent.requestCount(), 1);
}

TEST_F(DeviceChannelTest, TenthsOfTheReply)
{
    const QString separator = QLocale::system().decimalPoint();
    struct Row {
        const char* name;
        ByteVector answer;
        QString text;
    };
    // The device sends whole tenths, as an integer or as digits in a string: 00 EB is 235 and
    // becomes 23.5, F0 with its leading zero byte is 240 and becomes 24 without a decimal, and CC
    // is negative in two's complement, 204 - 256 = -52, so -5.2. A missing value stays NoValue and
    // is no conversion error.
    const Row rows[] = {
        {"235", Answer(Hex("02 02 00 EB")), "23" + separator + "5"},
        {"240", Answer(Hex("02 02 00 F0")), "24"},
        {"-52", Answer(Hex("02 01 CC")), "-5" + separator + "2"},
        {"0", Answer(Hex("02 01 00")), "0"},
        {"text", Answer(Tlv(0x04, Str("215"))), "21" + separator + "5"},
        {"empty", Answer(Hex("04 00")), NoValue},
        {"error-status", Answer(Hex("02 01 05"), 2), NoValue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        agent.setAnswer(row.answer);
        const QueryReply reply = ask(QueryKind::Tenths, "127.0.0.1", SysName, agent.port());
        EXPECT_EQ(QString::fromLatin1(reply.value), row.text);
        EXPECT_FALSE(reply.error.has_value());
    }
}

TEST_F(DeviceChannelTest, TenthsOfTextThatIsNoNumberIsAnError)
{
    agent.setAnswer(Answer(Tlv(0x04, Str("abc"))));
    EXPECT_EQ(ask(QueryKind::Tenths, "127.0.0.1", SysName, agent.port()).error,
              QStringLiteral("'abc' is not a valid floating point value"));
    EXPECT_EQ(text1().value, "abc") << "the channel answers the next request";
}

TEST_F(DeviceChannelTest, SilentDeviceCostsTheFullDefaultWaitAndOneDatagram)
{
    // The client of the fixture has had its time-out shortened in SetUp, so the default can be
    // seen only on a new one. The agent has been given no answer.
    SnmpDevices fresh;
    ASSERT_EQ(fresh.receiveTimeout(), 3000);
    std::optional<QueryReply> reply;
    QElapsedTimer elapsed;
    // Started before the request: a clock started after it could show less than 3000 ms although
    // the wait was complete.
    elapsed.start();
    fresh.ask(0, QueryKind::Text, "127.0.0.1", "public", SysName, agent.port(),
              [&](const QueryReply& r) { reply = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 10000));
    EXPECT_GE(elapsed.elapsed(), 3000) << "the wait is not cut short";
    EXPECT_EQ(reply->value, NoValue);
    EXPECT_FALSE(reply->error.has_value());
    EXPECT_EQ(agent.requestCount(), 1);
}

TEST_F(DeviceChannelTest, RefusedDatagramAnswersWithoutWaitingForTheTimeOut)
{
    // Far longer than the 10 s the test waits, so the reply can come in time only if the refusal
    // itself ends the request. For the caller it looks like silence: no value and no error.
    devices.setReceiveTimeout(60000);
    std::optional<QueryReply> reply;
    devices.ask(0, QueryKind::Text, "127.0.0.1", "public", SysName, ClosedPort(),
                [&](const QueryReply& r) { reply = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply.has_value(); }, 10000)) << "the refusal was not noticed";
    EXPECT_EQ(reply->value, NoValue);
    EXPECT_FALSE(reply->error.has_value());
}

TEST_F(DeviceChannelTest, DatagramFromAnotherPortIsNotTheReply)
{
    agent.setDecoy(Answer(Tlv(0x04, Str("decoy"))));
    agent.setAnswer(Answer(Tlv(0x04, Str("agent"))));
    EXPECT_EQ(text1().value, "agent");

    // The first half could also pass because the decoy happened to come second. With false the
    // agent sends no answer of its own, unlike the zero-length datagram that {} alone stands for,
    // so the decoy is all that comes and the request has to run into its time-out.
    agent.setAnswer({}, false);
    EXPECT_EQ(text1().value, NoValue);
}

TEST_F(DeviceChannelTest, ErrorsEndTheRequestAndTheNextOneWorks)
{
    // The text alone is as long as the buffer, so the envelope around it makes the datagram too
    // long.
    const ByteVector oversized = Answer(Tlv(0x04, ByteVector(DeviceChannel::ReceiveBufferSize, 'z')));
    struct Row {
        const char* name;
        // A function and not a stored reply, because each request has to run inside the loop,
        // after its trace is set and right before the check that the client still works.
        std::function<QueryReply()> ask;
        QString message;
        QString cause = {};   // how the detail for the user starts; empty: not checked
    };
    // The two long datagrams fail by size before anything is decoded: the second is no valid
    // message, and a message that cannot be decoded would otherwise end in silence, not in an
    // error. Together with the datagram that just fills the buffer in the test of values they fix
    // the limit to the byte.
    const Row rows[] = {
        {"datagram longer than the receive buffer",
         [&] {
             agent.setAnswer(oversized);
             return text1();
         },
         SocketError(EMSGSIZE)},
        {"one byte longer than the receive buffer",
         [&] {
             agent.setAnswer(ByteVector(DeviceChannel::ReceiveBufferSize + 1, 0x30));
             return text1();
         },
         SocketError(EMSGSIZE)},
        // Names that fail without asking a name server: nothing leaves the machine.
        {"empty host name", [&] { return text1(""); }, QStringLiteral("Socket Error # 11001\nHost not found."),
         QStringLiteral("a gép (az első mező) üres")},
        {"host name with an empty label", [&] { return text1("no-such-host..invalid"); },
         QStringLiteral("Socket Error # 11001\nHost not found."),
         QStringLiteral("a gép neve (\"no-such-host..invalid\") nem oldható fel")},
        // Digits and dots are an address, never a name: one past 255 is
        // refused as it stands.
        {"dotted address past 255", [&] { return text1("127.0.0.300"); },
         QStringLiteral("Socket Error # 11001\nHost not found."),
         QStringLiteral("a cím (\"127.0.0.300\") nem érvényes IPv4-cím")},
        {"five parts", [&] { return text1("127.0.0.1.1"); }, QStringLiteral("Socket Error # 11001\nHost not found."),
         QStringLiteral("a cím (\"127.0.0.1.1\") nem érvényes IPv4-cím")},
        {"port beyond 65535", [&] { return ask(QueryKind::Text, "127.0.0.1", SysName, 65536); },
         SocketError(EINVAL), QStringLiteral("a port (65536) nincs 1 és 65535 között")},
        {"port zero", [&] { return ask(QueryKind::Text, "127.0.0.1", SysName, 0); }, SocketError(EINVAL)},
        {"object identifier that cannot be encoded",
         [&] { return ask(QueryKind::Text, "127.0.0.1", "1.3.6.x", agent.port()); },
         QStringLiteral("'1.3.6.x' is not a valid object identifier")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QueryReply reply = row.ask();
        EXPECT_EQ(reply.error, std::optional<QString>(row.message));
        // Every string starts with the empty one, so a row without a cause passes here, and its
        // remedy is not looked at either.
        EXPECT_TRUE(reply.cause.startsWith(row.cause)) << reply.cause.toStdString();
        if (!row.cause.isEmpty()) {
            EXPECT_FALSE(reply.remedy.isEmpty());
        }

        // Set anew each time, since the rows with long datagrams leave theirs in the agent. The
        // same client then has to answer an ordinary question after every kind of error.
        agent.setAnswer(Answer(Tlv(0x04, Str("next"))));
        const QueryReply next = text1();
        EXPECT_EQ(next.value, "next");
        EXPECT_FALSE(next.error.has_value());
    }
}

TEST_F(DeviceChannelTest, HostSpellingsThatReachTheLoopback)
{
    agent.setAnswer(Answer(Tlv(0x04, Str("here"))));
    const char* const hosts[] = {"LocalHost", "localhost", "LOCALHOST", "127.0.0.1", "127.1"};
    int requests = 0;
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        EXPECT_EQ(text1(host).value, "here");
        // One more datagram for each spelling proves that each of them reached this agent.
        EXPECT_EQ(agent.requestCount(), ++requests);
    }
}

// Whether the program ends or the poll gives the device up, the request
// under way is dropped: its reply is never handed over. After the end
// nothing more is sent at all.
TEST_F(DeviceChannelTest, DroppedRequestsAreNeverAnswered)
{
    agent.setAnswer(Answer(Tlv(0x04, Str("late"))));
    struct Row {
        const char* name;
        std::function<void(SnmpDevices&)> drop;
        bool ended;
    };
    const Row rows[] = {
        {"cancelled", [](SnmpDevices& d) { d.cancel(0); }, false},
        {"shut down", [](SnmpDevices& d) { d.shutdown(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own client, because one that was shut down takes no further requests.
        SnmpDevices ending;
        ending.setReceiveTimeout(ShortTimeout);
        const int before = agent.requestCount();
        bool answered = false;
        ending.ask(0, QueryKind::Text, "127.0.0.1", "public", SysName, agent.port(),
                   [&](const QueryReply&) { answered = true; });
        row.drop(ending);
        // Past the agent's answer and the time-out both.
        QTest::qWait(2 * ShortTimeout);
        EXPECT_FALSE(answered);
        // The datagram had left before the drop, so the agent did answer and the answer found
        // nobody waiting.
        EXPECT_EQ(agent.requestCount(), before + 1);

        ending.ask(0, QueryKind::Text, "127.0.0.1", "public", SysName, agent.port(),
                   [&](const QueryReply&) { answered = true; });
        // After a cancel this waits for the second reply. After a shutdown the condition holds at
        // once, and the 100 ms that follow give a request sent by mistake the time to show up in
        // the counts.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered || row.ended; }, 2000));
        QTest::qWait(row.ended ? 100 : 0);
        EXPECT_EQ(answered, !row.ended);
        EXPECT_EQ(agent.requestCount(), before + (row.ended ? 1 : 2));
        EXPECT_EQ(ending.openSockets(), row.ended ? 0 : 1);
    }
}

TEST_F(DeviceChannelTest, EventLoopRunsWhileARequestWaits)
{
    // Silence keeps the request open for the whole 300 ms, room for some 60 ticks of 5 ms. One is
    // enough for the check, as a busy machine may fire far fewer.
    agent.setAnswer({}, false);
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start();
    EXPECT_EQ(text1().value, NoValue);
    EXPECT_GT(ticks, 0) << "timers fired during the wait";
}


// The socket stays watched between requests: what the device sends while
// nothing is asked (a duplicate, an answer that took too long for an
// earlier poll's socket to be renewed yet) is read and dropped at once
// instead of lying in the queue, and the next question still gets its own
// answer, never one of those.
TEST_F(DeviceChannelTest, DatagramsThatComeWhileNothingIsAskedAreReadAndDropped)
{
    std::uint16_t devicePort = 0;
    // A bare socket takes the place of the agent, since the test itself has to decide when answers
    // and duplicates are sent.
    const int device = BindLoopbackUdp(devicePort);
    // Answers each request in the test's thread, while the loop runs; the
    // first answer comes three more times after it.
    int answered = 0;
    Datagram lastRequest;
    // Takes every request that is waiting and returns when there is none. The texts are numbered,
    // so a reply shows which request it was made for.
    const auto serve = [&] {
        Datagram request;
        while (ReceiveDatagram(device, request)) {
            lastRequest = request;
            const std::string text = "answer " + std::to_string(++answered);
            const ByteVector answer = Answer(Tlv(0x04, Str(text)));
            SendBack(device, answer, request);
            // For the first request the same answer goes out four times in all: one is the reply,
            // three arrive with no question open.
            for (int extra = 0; answered == 1 && extra < 3; ++extra)
                SendBack(device, answer, request);
        }
    };
    // Hides the fixture's ask. Nothing else answers on this socket, so serve has to be called from
    // the condition that qWaitFor tests again and again between rounds of the event loop.
    const auto ask = [&](const QByteArray& oid) {
        std::optional<QueryReply> reply;
        devices.ask(0, QueryKind::Text, "127.0.0.1", "public", oid, devicePort,
                    [&](const QueryReply& r) { reply = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { serve(); return reply.has_value(); }, 5000));
        return reply.value_or(QueryReply{"(none)", std::nullopt});
    };

    EXPECT_EQ(ask(SysName).value, "answer 1");
    const std::uint16_t channelPort = devices.localPort(0);
    ASSERT_NE(channelPort, 0);
    // No request is open now, so the queue can empty only if the channel reads on its own while
    // qWaitFor runs the loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QueuedBytes(channelPort) == 0; }, 2000))
        << QueuedBytes(channelPort) << " bytes left unread";
    // Asked for the same object again: only the dropping keeps the
    // duplicates from passing for this answer.
    EXPECT_EQ(ask(SysName).value, "answer 2");
    EXPECT_EQ(devices.localPort(0), channelPort) << "the socket was kept";
    EXPECT_EQ(answered, 2);
    ::close(device);
}
