// Request bodies: the server hands a request to its handler only with its
// whole body, taken by its Content-Length, bounded, and never lets a slow
// body hold up anyone else.
#include "http/http_server.h"

#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The handler echoes method, content type and body with a space between them, so the answer shows
// what reached it, and handled tells whether it ran at all. Without a content type two spaces
// meet, as in "POST  abc".
class HttpBody : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuardedTcpServer::Limits limits;
        // Well below the 10 s that readToEnd waits, so even a connection the server would keep
        // open ends within that wait.
        limits.lifetimeMs = 1500;
        server = std::make_unique<HttpServer>(
            [this](const HttpRequestHead& request, const HttpClient&, HttpServer::Reply reply) {
                ++handled;
                HttpAnswer answer;
                answer.body = request.method + ' ' + request.contentType + ' ' + request.body;
                reply(answer);
            },
            limits);
        // Port 0 lets the system pick a free port, which connect() then asks the server for.
        ASSERT_TRUE(server->listen(ListenAddress{QHostAddress::LocalHost, 0, {}}));
    }

    std::unique_ptr<QTcpSocket> connect()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    // Everything until the server ends the connection.
    static QByteArray readToEnd(QTcpSocket& socket)
    {
        QByteArray received;
        // Waiting runs the event loop, so work driven by this thread's events goes on meanwhile.
        // The result is dropped because callers judge the bytes; the last readAll picks up what
        // came in along with the disconnect.
        [[maybe_unused]] const bool ended = QTest::qWaitFor([&] {
            received += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, 10000);
        return received + socket.readAll();
    }

    std::unique_ptr<HttpServer> server;
    int handled = 0;
};

} // namespace

TEST_F(HttpBody, TheHandlerGetsTheWholeBodyOrTheRequestIsRefused)
{
    const QByteArray big(9000, 'x');
    // Lengths count bytes: the JSON body has 15 characters but 16 bytes, its one accented letter
    // taking two. The 20-digit length is beyond 64 bits and must still be refused as too large,
    // not wrap round to a small number.
    const struct {
        const char* what;
        QByteArray request;
        const char* answer;   // the status line's start and the body the handler echoed
        // Null where the request is refused, in which case the handler must not have run.
        const char* body;
    } cases[] = {
        {"a JSON body", "POST /a HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n"
                        "{\"comment\":\"\xC5\x90\"}",
         "HTTP/1.1 200", "POST application/json {\"comment\":\"\xC5\x90\"}"},
        {"leading zeros in the length", "POST /a HTTP/1.1\r\nHost: a\r\nContent-Length: 0003\r\n\r\nabc", "HTTP/1.1 200",
         "POST  abc"},
        {"no body", "DELETE /a HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n", "HTTP/1.1 200", "DELETE  "},
        {"a body past the bound", "POST /a HTTP/1.1\r\nHost: a\r\nContent-Length: 9000\r\n\r\n" + big, "HTTP/1.1 413",
         nullptr},
        {"an absurd length", "POST /a HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999\r\n\r\n",
         "HTTP/1.1 413", nullptr},
        {"two lengths that differ", "POST /a HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
         "HTTP/1.1 400", nullptr},
        {"no length given: the head alone", "POST /a HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                                            "3\r\nabc\r\n0\r\n\r\n",
         "HTTP/1.1 200", "POST  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = handled;
        auto socket = connect();
        socket->write(c.request);
        const QByteArray received = readToEnd(*socket);
        EXPECT_TRUE(received.startsWith(c.answer)) << received.left(200).toStdString();
        if (c.body) {
            // The echo must be the last thing received, right behind the blank line that ends the
            // head, so nothing may follow it on the connection.
            EXPECT_TRUE(received.endsWith(QByteArray("\r\n\r\n") + c.body)) << received.toStdString();
            EXPECT_EQ(handled, before + 1);
        } else {
            EXPECT_EQ(handled, before);
        }
    }
}

TEST_F(HttpBody, ABodyInPiecesIsWaitedForAndASlowOneHoldsUpNobody)
{
    // The head and the body's start now, the rest later: answered once whole.
    auto pieces = connect();
    pieces->write("POST /a HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n01234");
    // Sends the first half now, so that the server really holds an unfinished body while the other
    // client is served.
    pieces->flush();
    // Meanwhile another client is served.
    auto other = connect();
    other->write("GET /b HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(readToEnd(*other).startsWith("HTTP/1.1 200"));
    // Just the GET has been handled; five of ten bytes do not reach the handler. The GET asks for
    // its connection to be closed, so readToEnd returns soon and the rest can follow within the
    // first connection's 1500 ms.
    EXPECT_EQ(handled, 1);
    pieces->write("56789");
    const QByteArray whole = readToEnd(*pieces);
    EXPECT_TRUE(whole.endsWith("\r\n\r\nPOST  0123456789")) << whole.toStdString();
    EXPECT_EQ(handled, 2);

    // A body that never comes whole is dropped at the connection's deadline,
    // unanswered.
    auto stalled = connect();
    stalled->write("POST /a HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\nabc");
    stalled->flush();
    // With 3 of 100 bytes sent and no more coming, this returns only when the server gives up at
    // its 1500 ms lifetime.
    const QByteArray nothing = readToEnd(*stalled);
    EXPECT_EQ(stalled->state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(nothing.contains("HTTP/1.1 200"));
    EXPECT_EQ(handled, 2);
}
