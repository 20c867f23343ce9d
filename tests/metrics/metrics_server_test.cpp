// The endpoint in this process: its one route, and the clients that must
// not hold it.
#include "metrics/exposition.h"
#include "metrics/metrics_server.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Far more than the kernel buffers on a loopback connection.
constexpr qint64 MaxAccepted = 64 * 1024 * 1024;

struct Reply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

class MetricsServerTest : public ::testing::Test {
protected:
    void Start(GuardedTcpServer::Limits limits)
    {
        server = std::make_unique<MetricsServer>([this] {
            ++pagesServed;
            return QByteArray("dravon5_polls_total 7\n");
        }, limits);
        ASSERT_TRUE(server->Listen(MetricsAddress{QHostAddress(QHostAddress::LocalHost), 0, {}}))
            << server->ErrorText().toStdString();
        network.setProxy(QNetworkProxy::NoProxy);
    }

    Reply Send(const QByteArray& method, const QString& path)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server->Port()).arg(path)));
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000)) << "no answer";
        Reply result;
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        result.body = reply->readAll();
        return result;
    }

    std::unique_ptr<QTcpSocket> Connect()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->Port());
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    static bool DroppedWithin(QTcpSocket& socket, int ms)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }

    std::unique_ptr<MetricsServer> server;
    QNetworkAccessManager network;
    int pagesServed = 0;
};

TEST_F(MetricsServerTest, ServesThePageOnGetMetricsAndNothingElse)
{
    Start({});
    struct Case {
        const char* method;
        const char* path;
        int status;
    };
    const Case cases[] = {
        {"GET", "/metrics", 200},
        {"GET", "/metrics?x=1", 200},
        {"GET", "/", 404},
        {"GET", "/metrics/", 404},
        {"GET", "/metricsx", 404},
        {"GET", "/other", 404},
        {"POST", "/metrics", 405},
        {"PUT", "/metrics", 405},
        {"DELETE", "/metrics", 405},
        {"POST", "/", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const int servedBefore = pagesServed;
        const Reply reply = Send(c.method, QString::fromUtf8(c.path));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(pagesServed - servedBefore, c.status == 200 ? 1 : 0) << "the page is built only when served";
        if (c.status == 200) {
            EXPECT_EQ(reply.contentType, QByteArray(ExpositionContentType));
            EXPECT_EQ(reply.body, QByteArray("dravon5_polls_total 7\n"));
        }
    }
}

TEST_F(MetricsServerTest, ClientsThatSendNothingOrEndlessHeadersAreDroppedWhileOthersAreServed)
{
    GuardedTcpServer::Limits limits;
    limits.lifetimeMs = 1500;
    Start(limits);

    auto silent = Connect();
    auto flooding = Connect();
    flooding->write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const QByteArray filler = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
    QByteArray chunk;
    while (chunk.size() < 64 * 1024)
        chunk += filler;

    // Headers without end, as fast as the server takes them, for a second:
    // once it stops reading, only the kernel's few megabytes get through.
    qint64 written = 0;
    QElapsedTimer flood;
    flood.start();
    while (flood.elapsed() < 1000 && written < MaxAccepted) {
        while (flooding->bytesToWrite() < 256 * 1024 && written < MaxAccepted)
            written += flooding->write(chunk);
        QTest::qWait(1);
    }
    const qint64 accepted = written - flooding->bytesToWrite();
    EXPECT_GT(accepted, 1024 * 1024);
    EXPECT_LT(accepted, MaxAccepted) << "the server read all it was sent";

    // While both are connected, a scrape is answered at once.
    EXPECT_NE(silent->state(), QAbstractSocket::UnconnectedState);
    EXPECT_NE(flooding->state(), QAbstractSocket::UnconnectedState);
    EXPECT_EQ(Send("GET", "/metrics").status, 200);

    EXPECT_TRUE(DroppedWithin(*silent, 10000)) << "a client that sends nothing is dropped";
    EXPECT_TRUE(DroppedWithin(*flooding, 10000)) << "a client whose headers never end is dropped";
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->OpenConnections() == 0; }, 5000));
    EXPECT_EQ(Send("GET", "/metrics").status, 200);
}

TEST_F(MetricsServerTest, TooManyIdleClientsMakeRoomForTheNewestByDroppingTheOldest)
{
    GuardedTcpServer::Limits limits;
    limits.lifetimeMs = 60000;   // longer than the test: only the cap can drop them
    limits.maxConnections = 4;
    Start(limits);

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < limits.maxConnections; ++i)
        idle.push_back(Connect());
    EXPECT_TRUE(QTest::qWaitFor([&] { return server->OpenConnections() == limits.maxConnections; }, 5000))
        << server->OpenConnections() << " connections taken";

    // The scrape's own connection pushes out the oldest idle one.
    EXPECT_EQ(Send("GET", "/metrics").status, 200);
    EXPECT_TRUE(DroppedWithin(*idle.front(), 5000));
    for (std::size_t i = 1; i < idle.size(); ++i)
        EXPECT_NE(idle[i]->state(), QAbstractSocket::UnconnectedState) << "idle client " << i;
}

}  // namespace
