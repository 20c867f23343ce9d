/*
 * Puts text and tenths queries through a client to a UDP responder on the loopback, and checks the
 * text or error that comes back, the datagrams spent, the time taken and the state left behind.
 * The queries of a test share the fixture's responder and monitor state, so a case sets its answer
 * before it asks, and request counts run on from one query to the next. Time limits tell a query
 * that ended on an event from one that merely ran into its time-out. The last tests run the event
 * loop during a query, to end its wait early or to measure how freely the loop turns.
 */
#include "snmp/snmp_client.h"
#include "snmp/snmp_value_query.h"
#include "core/app_error.h"
#include "tests/snmp/ber_test_bytes.h"
#include "tests/snmp/udp_responder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

namespace {

const QByteArray SysName = "1.3.6.1.2.1.1.5.0";
constexpr int ShortTimeout = 400;   // ms; silence in most tests costs this

// Wraps one encoded value in a response with a single binding. A nonzero errorStatus lets a row
// send a value and an error together, to show that the error wins.
ByteVector Answer(const ByteVector& value, int errorStatus = 0)
{
    return Response({Binding(value)}, errorStatus);
}

// Gives the message of the AppError that action throws. An action that throws nothing gives "(no
// error)", which matches no expected message, so a missing error fails the comparison.
QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const AppError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

class SnmpQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client.SetReceiveTimeout(ShortTimeout);
        // Nonzero on purpose: a query has to bring the colour back to 0, and that shows only if it
        // started as something else.
        state.ValueFontColor = 0x0000FF;
    }

    Text Query(const Text& host = "127.0.0.1") { return query.QueryText(host, "public", SysName, agent.port()); }

    UdpResponder agent;
    MonitorState state;
    SnmpClient client;
    // Must stay below state and client: members are built in the order they are declared, and this
    // one is built from both.
    SnmpValueQuery query{state, client};
};

} // namespace

TEST_F(SnmpQueryTest, RepliesAsTheDeviceSendsThem)
{
    // Looks for the longest text whose whole message still fits the receive buffer, one byte
    // shorter on each pass. The headers take room too, so fill ends below the buffer size; it is
    // used again as the length of the text expected in the last row.
    std::size_t fill = SnmpClient::ReceiveBufferSize;
    ByteVector fullReply;
    do {
        fullReply = Answer(Tlv(0x04, ByteVector(--fill, 'y')));
    } while (fullReply.size() > SnmpClient::ReceiveBufferSize);
    // The loop only promises a message that is not too long. The row is about a buffer filled to
    // the last byte, so the exact size is checked here.
    ASSERT_EQ(fullReply.size(), SnmpClient::ReceiveBufferSize);

    struct Row {
        const char* name;
        ByteVector answer;
        Text text;
    };
    // Integers are signed, so 235 is sent as 00 EB; EB alone would be -21. In the object
    // identifier 2B stands for 1.3, and 81 85 47 carries seven bits a byte: 1*16384 + 5*128 + 71 =
    // 17095.
    const Row rows[] = {
        {"integer", Answer(Hex("02 02 00 EB")), "235"},
        {"octet string", Answer(Tlv(0x04, Str("Szerver 1"))), "Szerver 1"},
        {"object identifier", Answer(Hex("06 08 2B 06 01 04 01 81 85 47")), "1.3.6.1.4.1.17095"},
        {"empty octet string", Answer(Hex("04 00")), NoValue},
        {"null", Answer(Hex("05 00")), NoValue},
        {"error-status 2 with a value", Answer(Hex("02 01 07"), 2), NoValue},
        {"two bindings: the last stands", Response({Binding(Tlv(0x04, Str("first"))), Binding(Tlv(0x04, Str("second")))}),
         "second"},
        {"two bindings, the last empty", Response({Binding(Tlv(0x04, Str("first"))), Binding(Hex("04 00"))}), NoValue},
        {"no bindings", Response({}), NoValue},
        {"not an SNMP message", Str("garbage"), NoValue},
        {"truncated message", ByteVector(fullReply.begin(), fullReply.begin() + 40), NoValue},
        {"datagram of zero length", {}, NoValue},
        {"datagram filling the receive buffer", fullReply, Text(fill, 'y')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        agent.SetAnswer(row.answer);
        // The row before left 0 here, so without this the colour check below would pass even if
        // the query never touched it.
        state.ValueFontColor = 0x0000FF;
        const int before = agent.RequestCount();
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(query.QueryText("127.0.0.1", "public", SysName, agent.port()), row.text);
        // Every one of these is an answer, so none may cost the time-out.
        EXPECT_LT(elapsed.elapsed(), ShortTimeout / 2);
        EXPECT_EQ(agent.RequestCount(), before + 1);
        EXPECT_EQ(state.ValueFontColor, 0u);
        EXPECT_FALSE(client.Active());
    }
}

TEST_F(SnmpQueryTest, RequestIsTheEncodedGetWithTheDevicesCommunity)
{
    agent.SetAnswer(Answer(Hex("02 01 01")));
    const QByteArray oid = "1.3.6.1.4.1.17095.4.1.3.1.0";
    EXPECT_EQ(query.QueryText("127.0.0.1", "d4-\xF6ld", oid, agent.port()), "1");
    // The expected bytes come from the encoder itself, so what is compared is that the community,
    // with its byte beyond ASCII, and the identifier reach it unaltered.
    ByteVector expected;
    ASSERT_TRUE(EncodeGetRequest("d4-\xF6ld", oid.toStdString(), expected));
    EXPECT_EQ(agent.LastRequest(), expected);
    EXPECT_EQ(agent.RequestCount(), 1);
}

TEST_F(SnmpQueryTest, TenthsOfTheReply)
{
    // The decimal sign follows the system's locale, so the expected texts are built with it
    // instead of a fixed point or comma.
    const QString separator = QLocale::system().decimalPoint();
    struct Row {
        const char* name;
        ByteVector answer;
        QString text;
    };
    // CC is 204 - 256 = -52 as a signed byte, hence -5.2. 240 gives "24" without a trailing zero,
    // and digits sent as text are divided by ten as well.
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
        agent.SetAnswer(row.answer);
        EXPECT_EQ(QString::fromLatin1(query.QueryTenths("127.0.0.1", "public", SysName, agent.port())), row.text);
        EXPECT_FALSE(client.Active());
    }
}

TEST_F(SnmpQueryTest, TenthsOfTextThatIsNoNumberIsAnError)
{
    agent.SetAnswer(Answer(Tlv(0x04, Str("abc"))));
    EXPECT_EQ(ErrorOf([&] { query.QueryTenths("127.0.0.1", "public", SysName, agent.port()); }),
              QStringLiteral("'abc' is not a valid floating point value"));
    EXPECT_FALSE(client.Active());
}

TEST_F(SnmpQueryTest, SilentDeviceCostsTheFullDefaultWaitAndOneDatagram)
{
    // The fixture's client has a shortened time-out, so the default can only be seen on a new one.
    SnmpClient fresh;
    SnmpValueQuery freshQuery(state, fresh);
    ASSERT_EQ(fresh.ReceiveTimeout(), 3000);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(freshQuery.QueryText("127.0.0.1", "public", SysName, agent.port()), NoValue);
    EXPECT_GE(elapsed.elapsed(), 3000);
    EXPECT_LT(elapsed.elapsed(), 4500);
    EXPECT_EQ(agent.RequestCount(), 1);
    EXPECT_FALSE(fresh.Active());
}

TEST_F(SnmpQueryTest, RefusedDatagramAnswersAtOnce)
{
    // With the fixture's 400 ms a plain time-out would also pass the limit of 1000 ms below; with
    // 3000 only the refusal can.
    client.SetReceiveTimeout(3000);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(query.QueryText("127.0.0.1", "public", SysName, ClosedPort()), NoValue);
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_FALSE(client.Active());
}

TEST_F(SnmpQueryTest, DatagramFromAnotherPortIsNotTheReply)
{
    agent.SetDecoy(Answer(Tlv(0x04, Str("decoy"))));
    agent.SetAnswer(Answer(Tlv(0x04, Str("agent"))));
    EXPECT_EQ(Query(), "agent");

    // Now without the agent's own answer: the decoy must not fill the gap, and the query ends with
    // no value.
    agent.SetAnswer({}, false);
    EXPECT_EQ(Query(), NoValue);
}

TEST_F(SnmpQueryTest, SocketErrorsLeaveTheQueryAndTheNextOneWorks)
{
    // The value alone is as long as the buffer, so its headers push the message past it.
    ByteVector oversized = Answer(Tlv(0x04, ByteVector(SnmpClient::ReceiveBufferSize, 'z')));
    struct Row {
        const char* name;
        std::function<void()> query;
        QString message;
    };
    // The second row is the exact boundary, one byte more than the longest reply accepted above.
    // 65536 is the first number that does not fit a 16-bit port; cut to 16 bits it would become 0.
    const Row rows[] = {
        {"datagram longer than the receive buffer",
         [&] {
             agent.SetAnswer(oversized);
             Query();
         },
         QStringLiteral("Socket Error # %1\n%2").arg(EMSGSIZE).arg(QString::fromLocal8Bit(std::strerror(EMSGSIZE)))},
        {"one byte longer than the receive buffer",
         [&] {
             agent.SetAnswer(ByteVector(SnmpClient::ReceiveBufferSize + 1, 0x30));
             Query();
         },
         QStringLiteral("Socket Error # %1\n%2").arg(EMSGSIZE).arg(QString::fromLocal8Bit(std::strerror(EMSGSIZE)))},
        // Names that fail without asking a name server: nothing leaves the machine.
        {"empty host name", [&] { Query(""); }, QStringLiteral("Socket Error # 11001\nHost not found.")},
        {"host name with an empty label", [&] { Query("no-such-host..invalid"); },
         QStringLiteral("Socket Error # 11001\nHost not found.")},
        {"port beyond 65535", [&] { query.QueryText("127.0.0.1", "public", SysName, 65536); },
         QStringLiteral("Socket Error # %1\n%2").arg(EINVAL).arg(QString::fromLocal8Bit(std::strerror(EINVAL)))},
        {"object identifier that cannot be encoded",
         [&] { query.QueryText("127.0.0.1", "public", "1.3.6.x", agent.port()); },
         QStringLiteral("'1.3.6.x' is not a valid object identifier")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        state.ValueFontColor = 0x0000FF;
        EXPECT_EQ(ErrorOf(row.query), row.message);
        EXPECT_EQ(state.ValueFontColor, 0u);
        EXPECT_FALSE(client.Active());

        // The same client must be usable straight after the failure, so a normal answer replaces
        // whatever the row had set.
        agent.SetAnswer(Answer(Tlv(0x04, Str("next"))));
        EXPECT_EQ(Query(), "next");
        EXPECT_FALSE(client.Active());
    }
}

TEST_F(SnmpQueryTest, HostSpellingsThatReachTheLoopback)
{
    agent.SetAnswer(Answer(Tlv(0x04, Str("here"))));
    const char* const hosts[] = {"LocalHost", "localhost", "LOCALHOST", "127.0.0.1", "127.1"};
    // Raised before each comparison, so each spelling must cost exactly one datagram. "127.1" is
    // the short form of 127.0.0.1.
    int requests = 0;
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        EXPECT_EQ(Query(host), "here");
        EXPECT_EQ(agent.RequestCount(), ++requests);
    }
}

TEST_F(SnmpQueryTest, EndingTheProgramEndsTheWaitAtOnce)
{
    struct Row {
        const char* name;
        std::function<void(SnmpClient&)> end;
    };
    const Row rows[] = {
        {"shutdown", [](SnmpClient& client) { client.Shutdown(); }},
        {"client switched inactive", [](SnmpClient& client) { client.SetActive(false); }},
        {"application quits", [](SnmpClient&) { QCoreApplication::exit(0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new client for each row, because an ended one refuses later queries. It keeps the
        // default wait of 3000 ms, so returning within 1000 means the wait was cut short.
        SnmpClient ending;
        SnmpValueQuery endingQuery(state, ending);
        const int before = agent.RequestCount();
        // Fires from the event loop that runs inside the query, so the end comes while the query
        // is waiting.
        QTimer::singleShot(50, [&] { row.end(ending); });
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_THROW(endingQuery.QueryText("127.0.0.1", "public", SysName, agent.port()), PollCancelled);
        EXPECT_LT(elapsed.elapsed(), 1000);
        EXPECT_FALSE(ending.Active());

        // QCoreApplication::exit also stops every loop started later until
        // the application's own loop runs again: let it run once.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();

        EXPECT_THROW(endingQuery.QueryText("127.0.0.1", "public", SysName, agent.port()), PollCancelled);
        EXPECT_THROW(endingQuery.QueryTenths("127.0.0.1", "public", SysName, agent.port()), PollCancelled);
        // Leaves time for a datagram sent by the two refused queries to arrive; the count must
        // still show only the first request.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(agent.RequestCount(), before + 1);
    }
}

TEST_F(SnmpQueryTest, WindowKeepsAnsweringWhileAQueryWaits)
{
    client.SetReceiveTimeout(1000);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    // Each tick measures the time since the one before; a blocked event loop shows up as one long
    // gap.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    ticker.start();
    EXPECT_EQ(Query(), NoValue);
    // Adds the stretch from the last tick to the query's return, which no tick would have
    // measured.
    longestGap = std::max(longestGap, clock.elapsed() - last);
    EXPECT_LT(longestGap, 200);
    // A free loop would give about 100 ticks in 1000 ms; 30 leaves room for a loaded machine.
    EXPECT_GT(ticks, 30);
}
