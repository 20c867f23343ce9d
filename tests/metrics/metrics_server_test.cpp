// The endpoint in this process: its one page, what HTTP it speaks, and the
// clients that must not hold it or make it hold much.
#include "metrics/exposition.h"
#include "metrics/metrics_server.h"
#include "peer_state.h"
#include "support/sanitizers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QByteArray SmallPage = "dravon5_polls_total 7\n";

// About the size of a page of 20 six-sensor devices.
QByteArray FullSizePage()
{
    QByteArray page;
    for (int i = 0; page.size() < 21 * 1024; ++i)
        page += "dravon5_temperature_celsius{device=\"" + QByteArray::number(i % 20 + 1)
                + "\",host=\"192.168.10.20\",name=\"M\xC3\xA9r\xC5\x91\",sensor=\"1\",sensor_name=\"Rack\"} 21.5\n";
    return page;
}

// Bytes from a literal that may hold NUL.
template <std::size_t N>
QByteArray Bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

long ResidentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Reply {
    int status = 0;
    QByteArray contentType;
    QByteArray allow;
    QByteArray body;
};

// One answer as it came over a raw connection.
struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;

    QByteArray field(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.first(colon).compare(name, Qt::CaseInsensitive) == 0)
                return line.sliced(colon + 1).trimmed();
        }
        return {};
    }
};

// Reads the next answer off the connection: its head, and as many bytes of
// body as its Content-Length says (none after a HEAD).
std::optional<RawAnswer> ReadAnswer(QTcpSocket& socket, QByteArray& received, bool headOnly = false)
{
    qsizetype headEnd = -1;
    qsizetype total = -1;
    // Whether it came whole is told by what came.
    [[maybe_unused]] const bool settled = QTest::qWaitFor(
        [&] {
            received += socket.readAll();
            headEnd = received.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return socket.state() == QAbstractSocket::UnconnectedState;
            RawAnswer probe;
            probe.head = received.first(headEnd);
            total = headEnd + 4 + (headOnly ? 0 : probe.field("Content-Length").toLongLong());
            return received.size() >= total || socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    if (headEnd < 0 || received.size() < total)
        return std::nullopt;
    RawAnswer answer;
    answer.head = received.first(headEnd);
    answer.body = received.sliced(headEnd + 4, total - headEnd - 4);
    answer.status = answer.head.startsWith("HTTP/1.1 ") ? answer.head.mid(9, 3).toInt() : -1;
    received.remove(0, total);
    return answer;
}

class MetricsServerTest : public ::testing::Test {
protected:
    void start(GuardedTcpServer::Limits limits, QByteArray page = SmallPage)
    {
        servedPage = std::move(page);
        server = std::make_unique<MetricsServer>([this] {
            ++pagesServed;
            return servedPage;
        }, limits);
        ASSERT_TRUE(server->listen(ListenAddress{QHostAddress(QHostAddress::LocalHost), 0, {}}))
            << server->errorText().toStdString();
        network.setProxy(QNetworkProxy::NoProxy);
    }

    Reply send(const QByteArray& method, const QString& path)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(path)));
        // As a custom verb HEAD would have the client wait for a body.
        std::unique_ptr<QNetworkReply> reply(method == "HEAD" ? network.head(request)
                                                              : network.sendCustomRequest(request, method));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000)) << "no answer";
        Reply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        result.allow = reply->rawHeader("Allow");
        result.body = reply->readAll();
        return result;
    }

    std::unique_ptr<QTcpSocket> connect()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        EXPECT_TRUE(QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 5000));
        return socket;
    }

    static bool droppedWithin(QTcpSocket& socket, int ms)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }

    std::unique_ptr<MetricsServer> server;
    QByteArray servedPage;
    QNetworkAccessManager network;
    int pagesServed = 0;
};

TEST_F(MetricsServerTest, ServesThePageOnGetMetricsAndNothingElse)
{
    start({});
    struct Case {
        const char* method;
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"GET", "/metrics", 200},
        {"GET", "/metrics?x=1", 200},
        {"HEAD", "/metrics", 200},
        {"GET", "/", 404},
        {"GET", "/metrics/", 404},
        {"GET", "/metricsx", 404},
        {"GET", "/nope", 404},
        {"POST", "/metrics", 405},
        {"PUT", "/metrics", 405},
        {"DELETE", "/metrics", 405},
        {"TRACE", "/metrics", 405},
        {"OPTIONS", "/metrics", 405},
        {"FOO", "/metrics", 405},
        {"POST", "/", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const int servedBefore = pagesServed;
        const Reply reply = send(c.method, QString::fromUtf8(c.path));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(pagesServed - servedBefore, c.status == 200 ? 1 : 0) << "the page is built only when served";
        EXPECT_EQ(reply.allow, c.status == 405 ? QByteArray("GET, HEAD") : QByteArray());
        if (c.status == 200) {
            EXPECT_EQ(reply.contentType, QByteArray(ExpositionContentType));
            EXPECT_EQ(reply.body, c.method == QByteArray("HEAD") ? QByteArray() : SmallPage);
        }
    }
}

// Requests as bytes on the wire, each on a fresh connection: the status, and
// whether the connection then ends or carries another request.
TEST_F(MetricsServerTest, AnswersEachRequestOnTheWireAndKeepsOrEndsTheConnectionAsHttpSays)
{
    start({});
    const QByteArray longUrl = "GET /" + QByteArray(20 * 1024, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n";
    QByteArray longHead = "GET /metrics HTTP/1.1\r\nHost: a\r\n";
    while (longHead.size() < 20 * 1024)
        longHead += "X-Filler: " + QByteArray(100, 'b') + "\r\n";
    longHead += "\r\n";

    enum Then { Kept, Ended };
    struct Case {
        const char* what;
        QByteArray request;
        int status;
        Then then;
    };
    const Case cases[] = {
        {"GET", "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 200, Kept},
        {"HEAD: the page's length, no body", "HEAD /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 200, Kept},
        {"Connection: close", "GET /metrics HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", 200, Ended},
        {"close among other options", "GET /metrics HTTP/1.1\r\nHost: a\r\nconnection: TE, Close\r\n\r\n", 200, Ended},
        {"HTTP/1.0", "GET /metrics HTTP/1.0\r\n\r\n", 200, Ended},
        {"HTTP/1.0 with keep-alive", "GET /metrics HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 200, Kept},
        {"absolute form", "GET http://127.0.0.1:9464/metrics?a=b HTTP/1.1\r\nHost: a\r\n\r\n", 200, Kept},
        {"bare line feeds", "GET /metrics HTTP/1.1\nHost: a\n\n", 200, Kept},
        {"empty lines first", "\r\n\r\nGET /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 200, Kept},
        {"TRACE", "TRACE /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 405, Kept},
        {"PUT with a body", "PUT /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", 405, Ended},
        {"POST chunked", "POST /metrics HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 405, Ended},
        {"unknown method", "FOO /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 405, Kept},
        {"unknown path", "GET /nope HTTP/1.1\r\nHost: a\r\n\r\n", 404, Kept},
        {"asterisk", "OPTIONS * HTTP/1.1\r\nHost: a\r\n\r\n", 404, Kept},
        {"no Host in HTTP/1.1", "GET /metrics HTTP/1.1\r\n\r\n", 400, Ended},
        {"two Hosts", "GET /metrics HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, Ended},
        {"no version", "GET /metrics\r\n\r\n", 400, Ended},
        {"HTTP/2", "GET /metrics HTTP/2.0\r\nHost: a\r\n\r\n", 505, Ended},
        {"lower-case version", "GET /metrics http/1.1\r\nHost: a\r\n\r\n", 400, Ended},
        {"two spaces", "GET  /metrics HTTP/1.1\r\nHost: a\r\n\r\n", 400, Ended},
        {"space before the colon", "GET /metrics HTTP/1.1\r\nHost : a\r\n\r\n", 400, Ended},
        {"folded field", "GET /metrics HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n", 400, Ended},
        {"NUL in a field", Bytes("GET /metrics HTTP/1.1\r\nHost: a\0b\r\n\r\n"), 400, Ended},
        {"length not a number", "GET /metrics HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400, Ended},
        {"binary garbage", Bytes("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n"), 400, Ended},
        {"URL longer than the read-ahead", longUrl, 414, Ended},
        {"head longer than the read-ahead", longHead, 431, Ended},
        {"endless empty lines", QByteArray(20 * 1024, '\n'), 414, Ended},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto socket = connect();
        socket->write(c.request);
        QByteArray received;
        const bool head = c.request.startsWith("HEAD");
        const std::optional<RawAnswer> answer = ReadAnswer(*socket, received, head);
        ASSERT_TRUE(answer.has_value()) << "no whole answer; got: " << received.left(200).toStdString();
        EXPECT_EQ(answer->status, c.status) << answer->head.toStdString();
        EXPECT_EQ(answer->field("Allow"), c.status == 405 ? QByteArray("GET, HEAD") : QByteArray());
        EXPECT_FALSE(answer->field("Date").isEmpty());
        if (c.status == 200) {
            EXPECT_EQ(answer->field("Content-Type"), QByteArray(ExpositionContentType));
            EXPECT_EQ(answer->field("Content-Length").toInt(), SmallPage.size());
            EXPECT_EQ(answer->body, head ? QByteArray() : SmallPage);
        }
        if (c.then == Ended) {
            EXPECT_EQ(answer->field("Connection"), "close");
            EXPECT_TRUE(droppedWithin(*socket, 10000)) << "the connection stayed open after the answer";
            EXPECT_TRUE(received.isEmpty()) << "bytes after the answer: " << received.left(200).toStdString();
        } else {
            // The same connection carries the next request, and nothing
            // came between (a HEAD's answer has no body).
            socket->write("GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n");
            const std::optional<RawAnswer> next = ReadAnswer(*socket, received);
            ASSERT_TRUE(next.has_value());
            EXPECT_EQ(next->status, 200);
            EXPECT_EQ(next->body, SmallPage);
        }
    }
}

TEST_F(MetricsServerTest, PipelinedRequestsAreAnsweredInOrderOneAtATime)
{
    start({});
    auto socket = connect();
    socket->write("GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n"
                  "GET /nope HTTP/1.1\r\nHost: a\r\n\r\n"
                  "HEAD /metrics HTTP/1.1\r\nHost: a\r\n\r\n"
                  "TRACE /metrics HTTP/1.1\r\nHost: a\r\n\r\n"
                  "GET /metrics HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"
                  "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n");
    QByteArray received;
    struct Expected {
        int status;
        bool head;
    };
    const Expected expected[] = {{200, false}, {404, false}, {200, true}, {405, false}, {200, false}};
    for (const Expected& e : expected) {
        const std::optional<RawAnswer> answer = ReadAnswer(*socket, received, e.head);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, e.status);
    }
    EXPECT_TRUE(droppedWithin(*socket, 10000));
    EXPECT_TRUE(received.isEmpty()) << "a request after Connection: close was answered";
    EXPECT_EQ(pagesServed, 3);
}

// More requests back to back than the server reads ahead, from a client
// that reads every answer: all are answered, in order.
TEST_F(MetricsServerTest, AClientPipeliningPastTheReadAheadWhileReadingGetsEveryAnswer)
{
    start({});
    constexpr int Requests = 1000;
    QByteArray requests;
    for (int i = 0; i < Requests; ++i)
        requests += i % 2 ? "HEAD /metrics HTTP/1.1\r\nHost: a\r\n\r\n" : "GET /nope HTTP/1.1\r\nHost: a\r\n\r\n";
    ASSERT_GT(requests.size(), 2 * GuardedTcpServer::Limits{}.readBufferBytes);
    auto socket = connect();
    socket->write(requests);
    QByteArray received;
    for (int i = 0; i < Requests; ++i) {
        SCOPED_TRACE(i);
        const std::optional<RawAnswer> answer = ReadAnswer(*socket, received, i % 2);
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(answer->status, i % 2 ? 200 : 404);
    }
}

// Many connections, each sending requests back to back and reading none of
// the answers: each is dropped once the kernel will take no more answers,
// the process never holds more than a request head and one answer for each,
// and a timer in the same event loop keeps its beat.
TEST_F(MetricsServerTest, ClientsPipeliningWithoutReadingAreDroppedAndHoldLittle)
{
    GuardedTcpServer::Limits limits;
    limits.lifetimeMs = 120000;   // longer than the test: only the output rule may drop them
    start(limits, FullSizePage());
    constexpr int Clients = 8;
    constexpr int Requests = 2000;
    const qint64 heldPerClient = limits.readBufferBytes + servedPage.size() + 1024;
    QByteArray requests;
    for (int i = 0; i < Requests; ++i)
        requests += "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    int ticks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    qint64 mostHeld = 0;
    const long residentBefore = ResidentKiB();
    long mostResident = residentBefore;
    QElapsedTimer attack;
    attack.start();
    timer.start();

    // Rounds of attackers until the timer has had a couple of seconds to
    // fall behind in.
    int rounds = 0;
    while (rounds < 2 || attack.elapsed() < 2000) {
        ++rounds;
        std::vector<std::unique_ptr<QTcpSocket>> attackers;
        for (int i = 0; i < Clients; ++i) {
            attackers.push_back(std::make_unique<QTcpSocket>());
            // This socket reads a kilobyte of the answers and no more, so
            // the rest stays in the kernel as with a client that never reads.
            attackers.back()->setReadBufferSize(1024);
            attackers.back()->connectToHost(QHostAddress::LocalHost, server->port());
            attackers.back()->write(requests);
        }
        const bool dropped = QTest::qWaitFor(
            [&] {
                mostHeld = std::max(mostHeld, server->bufferedBytes());
                mostResident = std::max(mostResident, ResidentKiB());
                return std::all_of(attackers.begin(), attackers.end(),
                                   [](const auto& socket) { return EndedByServer(*socket); });
            },
            30000);
        if (!dropped) {
            // What each side holds, to tell a kept client from a lost reset.
            for (const auto& socket : attackers) {
                tcp_info info{};
                socklen_t size = sizeof info;
                ::getsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info, &size);
                std::printf("attacker: state %d tcp %d to write %lld\n", int(socket->state()), int(info.tcpi_state),
                            static_cast<long long>(socket->bytesToWrite()));
            }
            std::printf("server: %d open, %lld held\n", server->openConnections(),
                        static_cast<long long>(server->bufferedBytes()));
        }
        ASSERT_TRUE(dropped) << "round " << rounds << ": a client that does not read was kept";
    }
    timer.stop();
    const qint64 beats = attack.elapsed() / 100;

    EXPECT_LE(mostHeld, Clients * heldPerClient);
    if (ResidentSizeIsMeaningful) {
        EXPECT_LT(mostResident - residentBefore, 64 * 1024) << "KiB more resident during the attack";
    }
    EXPECT_GE(ticks, beats / 2) << "the timer missed most of its " << beats << " beats in " << rounds << " rounds";
    std::printf("pipelining: %d rounds of %d clients, most held %lld bytes, resident %ld -> %ld KiB, %d of %lld ticks\n",
                rounds, Clients, static_cast<long long>(mostHeld), residentBefore, mostResident, ticks,
                static_cast<long long>(beats));

    // A reading client is served as ever.
    auto socket = connect();
    socket->write("GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n");
    QByteArray received;
    const std::optional<RawAnswer> answer = ReadAnswer(*socket, received);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->body, servedPage);
}

// A client that reads its big page slowly but asks for nothing more is
// not mistaken for one that does not read.
TEST_F(MetricsServerTest, ASlowReaderOfALargePageGetsAllOfIt)
{
    QByteArray page;
    while (page.size() < 1024 * 1024)
        page += FullSizePage();
    start({}, page);
    auto socket = connect();
    socket->setReadBufferSize(64 * 1024);
    socket->write("GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n");
    QByteArray received;
    const std::optional<RawAnswer> answer = ReadAnswer(*socket, received);
    ASSERT_TRUE(answer.has_value()) << received.size() << " bytes came";
    EXPECT_EQ(answer->body.size(), page.size());
    EXPECT_TRUE(answer->body == page);
}

TEST_F(MetricsServerTest, ClientsThatSendNothingOrAHeadWithoutEndAreDroppedWhileOthersAreServed)
{
    GuardedTcpServer::Limits limits;
    limits.lifetimeMs = 1500;
    start(limits);

    auto silent = connect();
    auto trickling = connect();
    trickling->write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    auto flooding = connect();
    flooding->write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const QByteArray filler = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
    QByteArray chunk;
    while (chunk.size() < 64 * 1024)
        chunk += filler;
    // A head without end, far more than the server reads ahead: it is
    // refused once the read-ahead is full.
    for (int i = 0; i < 64; ++i)
        flooding->write(chunk);

    // A scrape is answered at once, while the first two are connected.
    EXPECT_EQ(send("GET", "/metrics").status, 200);
    EXPECT_NE(silent->state(), QAbstractSocket::UnconnectedState);
    EXPECT_NE(trickling->state(), QAbstractSocket::UnconnectedState);

    EXPECT_TRUE(droppedWithin(*flooding, 10000)) << "a client whose head never ends is dropped";
    EXPECT_TRUE(droppedWithin(*silent, 10000)) << "a client that sends nothing is dropped";
    EXPECT_TRUE(droppedWithin(*trickling, 10000)) << "a client that never ends its head is dropped";
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->openConnections() == 0; }, 5000));
    EXPECT_EQ(send("GET", "/metrics").status, 200);
}

TEST_F(MetricsServerTest, TooManyIdleClientsMakeRoomForTheNewestByDroppingTheOldest)
{
    GuardedTcpServer::Limits limits;
    limits.lifetimeMs = 60000;   // longer than the test: only the cap can drop them
    limits.maxConnections = 4;
    start(limits);

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < limits.maxConnections; ++i)
        idle.push_back(connect());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->openConnections() == limits.maxConnections; }, 5000))
        << server->openConnections() << " connections taken";

    // The scrape's own connection pushes out the oldest idle one.
    EXPECT_EQ(send("GET", "/metrics").status, 200);
    EXPECT_TRUE(droppedWithin(*idle.front(), 5000));
    for (std::size_t i = 1; i < idle.size(); ++i)
        EXPECT_NE(idle[i]->state(), QAbstractSocket::UnconnectedState) << "idle client " << i;
}

// A thousand connections in waves, each with a way of misbehaving; after
// them the server holds no more than its cap and answers a scrape.
TEST_F(MetricsServerTest, AThousandMisbehavingClientsLeaveItServing)
{
    GuardedTcpServer::Limits limits;
    limits.lifetimeMs = 60000;
    start(limits);
    const QByteArray misbehaviours[] = {
        {},                                                   // silent
        "GET /metrics HTTP/1.1\r\nHost: a\r\n",               // a head never ended
        "GET /" + QByteArray(32 * 1024, 'u') + " HTTP/1.1",   // a URL past the read-ahead
        "GET /metrics HTTP/1.1\r\n" + QByteArray(32 * 1024, 'h') + ": x\r\n",
        Bytes("\x00\xff\xfe garbage \x1b\r\n\r\n"),
        QByteArray(4096, '\n'),
        "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n",           // a request whose answer is never read
    };
    // A wave no larger than the listening socket's backlog, so no connection
    // waits for its handshake to be sent again.
    constexpr int Waves = 25;
    constexpr int PerWave = 40;
    int connected = 0;
    // A wave stays until the next has sent its bytes: the server drops its
    // clients to make room, rather than they leaving.
    std::vector<std::unique_ptr<QTcpSocket>> previous;
    for (int wave = 0; wave < Waves; ++wave) {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < PerWave; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            QObject::connect(clients.back().get(), &QTcpSocket::connected, [&] { ++connected; });
            clients.back()->setReadBufferSize(1);
            clients.back()->connectToHost(QHostAddress::LocalHost, server->port());
        }
        const auto all = [&](auto condition) {
            return std::all_of(clients.begin(), clients.end(), [&](const auto& socket) {
                return socket->state() == QAbstractSocket::UnconnectedState || condition(*socket);
            });
        };
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return all([](QTcpSocket& socket) { return socket.state() == QAbstractSocket::ConnectedState; }); },
            30000))
            << "wave " << wave;
        // Those the server has already dropped to make room take no bytes.
        for (int i = 0; i < PerWave; ++i)
            if (clients[i]->state() == QAbstractSocket::ConnectedState)
                clients[i]->write(misbehaviours[(wave * PerWave + i) % std::size(misbehaviours)]);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return all([](QTcpSocket& socket) { return socket.bytesToWrite() == 0; }); }, 30000))
            << "wave " << wave;
        EXPECT_LE(server->openConnections(), limits.maxConnections);
        previous = std::move(clients);
    }
    EXPECT_EQ(connected, Waves * PerWave);
    EXPECT_LE(server->openConnections(), limits.maxConnections);
    // A thousand connections in a few seconds from one address is a flood:
    // while it lasts that address is turned away when all places are
    // taken. Once it has passed, its scrape is answered.
    Reply reply;
    EXPECT_TRUE(QTest::qWaitFor([&] { reply = send("GET", "/metrics"); return reply.status == 200; }, 10000));
    EXPECT_EQ(reply.body, SmallPage);
}

}  // namespace
