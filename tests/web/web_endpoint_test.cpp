// The one HTTP server in this process: every path's answer, the API's
// errors, the passwords on every path, TLS, and clients that try to hold it.
#include "web/web_endpoint.h"
#include "web_exchange.h"
#include "web_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The colon is joined in before the encoding, as Basic authentication wants it: alice and alma
// give "Basic YWxpY2U6YWxtYQ==".
QByteArray Basic(const QByteArray& user, const QByteArray& password)
{
    return "Basic " + (user + ':' + password).toBase64();
}

// An unreadable file gives empty bytes, so a comparison with a served body that is not empty fails
// instead of passing unnoticed.
QByteArray SourceFile(const char* path)
{
    QFile file(QStringLiteral(DRAVON_SOURCE_DIR "/") + QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds one endpoint and the readings it serves. SetUp fills the history, start builds the
// endpoint on it and listens, and get sends a request to the port that was given, so start has to
// come before get. The members are declared in the order they depend on each other; the endpoint
// is destroyed before the source, and the source before the history.
class WebEndpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Readings of the first device over the last hour, one a minute.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Counting down adds the readings oldest first, from 3600 to 60 seconds ago. The first
        // sensor runs 20, 22, 21 and again, the second stays at 30. Device 0 here is device 1 in
        // the API's paths.
        for (int minute = 60; minute > 0; --minute) {
            history.add({0, 1, SensorKind::Temperature}, now - minute * 60, 20.0 + minute % 3);
            history.add({0, 2, SensorKind::Temperature}, now - minute * 60, 30.0);
        }
    }

    void start(const std::optional<WebConfig>& config = std::nullopt, GuardedTcpServer::Limits limits = {})
    {
        endpoint = std::make_unique<WebEndpoint>(source, limits);
        // Two devices are configured, which is why the paths below know the numbers 1 and 2 and
        // refuse 0 and 3.
        endpoint->board().configure({"192.0.2.10", "192.0.2.11"}, 60);
        QString error;
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide; get asks the endpoint for the number.
        ASSERT_TRUE(endpoint->listen(ListenAddress{QHostAddress(QHostAddress::LocalHost), 0, {}}, config, &error))
            << error.toStdString();
    }

    std::optional<Answer> get(const QByteArray& path, const QByteArray& authorization = {},
                              const QByteArray& method = "GET")
    {
        Exchange exchange(endpoint->port(), Request(method, path, authorization), trusted);
        // An answer to HEAD announces a length but carries no body, so without this the exchange
        // would wait for bytes that never come. Setting it after the constructor is early enough,
        // as nothing is read until wait runs the event loop.
        exchange.headOnly_ = method == "HEAD";
        return exchange.wait();
    }

    ReadingHistory history;
    ReadingHistorySource source{history};
    std::unique_ptr<WebEndpoint> endpoint;
    // When set, get connects with TLS and accepts this certificate as the only authority; when
    // empty, it speaks plain HTTP.
    std::optional<QSslCertificate> trusted;
};


TEST_F(WebEndpointTest, EveryPathAnswersAsItShouldWithItsSafetyFields)
{
    start();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Two hours back to now, which covers the whole hour of readings.
    const QByteArray span = "from=" + QByteArray::number(now - 7200) + "&to=" + QByteArray::number(now);
    struct Case {
        QByteArray method;
        QByteArray path;
        int status;
        QByteArray type;   // the start of the Content-Type
        bool jsonError = false;
    };
    // Several rows sit at a limit: 1000 events are allowed and 1001 are not, and a history span of
    // 86400000 seconds, which is 1000 days, is too long. Device 01 is refused although 1 exists,
    // so a device has one spelling only. Errors below /api/ are JSON, those elsewhere plain text.
    const Case cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8"},
        {"HEAD", "/", 200, "text/html; charset=utf-8"},
        {"GET", "/?x=1", 200, "text/html"},
        {"GET", "/index.html", 404, "text/plain"},
        {"POST", "/", 405, "text/plain"},
        {"GET", "/assets/status.js", 200, "text/javascript"},
        {"GET", "/assets/status.css", 200, "text/css"},
        {"GET", "/assets/events.js", 200, "text/javascript"},
        {"GET", "/assets/alarms.js", 200, "text/javascript"},
        {"GET", "/api/v1/alarms", 200, "application/json"},
        {"GET", "/api/v1/silences", 200, "application/json"},
        {"GET", "/assets/icon.svg", 200, "image/svg+xml"},
        {"GET", "/assets/uPlot.iife.min.js", 200, "text/javascript"},
        {"GET", "/assets/uPlot.min.css", 200, "text/css"},
        {"GET", "/assets/uPlot.LICENSE", 200, "text/plain"},
        {"GET", "/assets/../web_endpoint.cpp", 404, "text/plain"},
        {"GET", "/assets/", 404, "text/plain"},
        {"GET", "/metrics", 200, "text/plain; version=0.0.4"},
        {"PUT", "/metrics", 405, "text/plain"},
        {"GET", "/api/v1/devices", 200, "application/json"},
        {"GET", "/api/v1/devices/1/history", 200, "application/json"},
        {"GET", "/api/v1/devices/2/history?" + span, 200, "application/json"},
        {"GET", "/api/v1/devices/1/history?from=2024-01-01T00:00:00&to=2024-01-02T00:00:00", 200,
         "application/json"},
        {"GET", "/api/v1/devices/0/history", 404, "application/json", true},
        {"GET", "/api/v1/devices/3/history", 404, "application/json", true},
        {"GET", "/api/v1/devices/01/history", 404, "application/json", true},
        {"GET", "/api/v1/devices/x/history", 404, "application/json", true},
        {"GET", "/api/v1/devices/", 404, "application/json", true},
        {"GET", "/api/v2/devices", 404, "application/json", true},
        {"DELETE", "/api/v1/devices", 405, "application/json", true},
        {"GET", "/api/v1/devices/1/history?from=tegnap", 400, "application/json", true},
        {"GET", "/api/v1/devices/1/history?from=20&to=10", 400, "application/json", true},
        {"GET", "/api/v1/devices/1/history?from=0&to=86400000", 400, "application/json", true},
        {"GET", "/api/v1/devices/1/history?columns=0", 400, "application/json", true},
        {"GET", "/api/v1/devices/1/history?columns=4001", 400, "application/json", true},
        {"GET", "/api/v1/devices/1/history?to=1e300", 400, "application/json", true},
        {"GET", "/api/v1/events", 200, "application/json"},
        {"GET", "/api/v1/events?device=2&limit=1000&" + span, 200, "application/json"},
        {"GET", "/api/v1/events?device=3", 404, "application/json", true},
        {"GET", "/api/v1/events?limit=0", 400, "application/json", true},
        {"GET", "/api/v1/events?limit=1001", 400, "application/json", true},
        {"GET", "/api/v1/events?from=20&to=10", 400, "application/json", true},
        {"POST", "/api/v1/events", 405, "application/json", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.method + ' ' + c.path).toStdString());
        const std::optional<Answer> answer = get(c.path, {}, c.method);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_TRUE(answer->field("Content-Type").startsWith(c.type)) << answer->head.toStdString();
        {
            // Checked for every row, so error answers, scripts and JSON must carry these fields
            // just as the page does.
            EXPECT_EQ(answer->field("Content-Security-Policy"),
                      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                      "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
            EXPECT_EQ(answer->field("X-Content-Type-Options"), "nosniff");
        }
        if (c.status == 405) {
            EXPECT_EQ(answer->field("Allow"), "GET, HEAD");
        }
        if (c.method == "HEAD") {
            // The length is that of the body a GET would have brought, so it must not be 0
            // although no body follows.
            EXPECT_GT(answer->field("Content-Length").toInt(), 0);
        }
        if (c.jsonError) {
            const QJsonObject error = JsonOf(*answer)["error"].toObject();
            // The status is repeated in the JSON body and has to agree with the one in the status
            // line.
            EXPECT_EQ(error["status"].toInt(), c.status);
            EXPECT_FALSE(error["message"].toString().isEmpty());
        }
    }
    // The vendored files are served as they are.
    EXPECT_EQ(get("/assets/uPlot.iife.min.js")->body, SourceFile("web/vendor/uPlot.iife.min.js"));
    EXPECT_EQ(get("/assets/uPlot.LICENSE")->body, SourceFile("web/vendor/uPlot.LICENSE"));
}

TEST_F(WebEndpointTest, HistoryGivesTheDevicesLinesInTheAskedSpan)
{
    start();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Asked in the same second as the setup, the span takes the readings of 1800 to 60 seconds
    // ago, both ends included: 1800 / 60 = 30.
    const std::optional<Answer> answer =
        get("/api/v1/devices/1/history?from=" + QByteArray::number(now - 1800) + "&to=" + QByteArray::number(now));
    ASSERT_TRUE(answer);
    const QJsonObject json = JsonOf(*answer);
    EXPECT_EQ(json["line"].toInt(), 1);
    EXPECT_FALSE(json["reduced"].toBool());
    const QJsonArray times = json["times"].toArray();
    EXPECT_EQ(times.size(), 30);
    for (const QJsonValue& t : times) {
        EXPECT_GE(t.toDouble(), double(now - 1800));
        EXPECT_LE(t.toDouble(), double(now));
    }
    const QJsonArray series = json["series"].toArray();
    // Both sensors come back as series with 30 values each, one for each entry of times. The
    // constant 30.0 of the second sensor shows that the values were not mixed up between them.
    ASSERT_EQ(series.size(), 2);
    EXPECT_EQ(series[0].toObject()["sensor"].toInt(), 1);
    EXPECT_EQ(series[0].toObject()["unit"].toString(), QStringLiteral("°C"));
    EXPECT_EQ(series[1].toObject()["values"].toArray().size(), 30);
    EXPECT_EQ(series[1].toObject()["values"].toArray()[0].toDouble(), 30.0);

    // Narrower than the readings: reduced to a pair per column.
    const QJsonObject reduced = JsonOf(*get("/api/v1/devices/1/history?columns=10"));
    EXPECT_TRUE(reduced["reduced"].toBool());
    // Ten columns with at most two points each give 10 * 2 = 20 as the upper bound; a column
    // without readings can make it fewer.
    EXPECT_LE(reduced["times"].toArray().size(), 20);
    // The second device has no readings.
    EXPECT_TRUE(JsonOf(*get("/api/v1/devices/2/history"))["times"].toArray().isEmpty());
}

TEST_F(WebEndpointTest, EveryPathNeedsTheRightPasswordAndARefusalTakesTheSameTime)
{
    WebConfig config;
    config.users["alice"] = BcryptHash("alma");
    config.users["bob"] = BcryptHash("körte", 5);
    // Room for every try at once.
    GuardedTcpServer::Limits limits;
    // Seven paths with eight credentials and one request without any make 7 * 9 = 63 connections
    // open together, so a limit of 100 leaves none of them refused for want of room.
    limits.maxConnections = 100;
    start(config, limits);

    const QByteArray paths[] = {"/", "/assets/status.js", "/assets/uPlot.iife.min.js", "/metrics",
                                "/api/v1/devices", "/api/v1/devices/1/history", "/nothing"};
    // Goes with paths by index, so the two lists must change together. The unknown path gives 404
    // only to a user with the right password; the others get 401 there as well, so a refusal does
    // not tell which paths exist.
    const int rightStatus[] = {200, 200, 200, 200, 200, 200, 404};
    struct Credentials {
        const char* what;
        QByteArray authorization;
        bool right;
    };
    // The sent requests keep pointers into this array, so it has to outlive them.
    const Credentials tries[] = {
        {"alice, right", Basic("alice", "alma"), true},
        {"bob, right (UTF-8)", Basic("bob", "körte"), true},
        {"alice, wrong", Basic("alice", "alma2"), false},
        {"alice, bob's", Basic("alice", "körte"), false},
        {"an unknown user", Basic("carol", "alma"), false},
        {"an empty user", Basic("", "alma"), false},
        {"not base64", "Basic !!!", false},
        {"another scheme", "Bearer alma", false},
    };
    // All at once, each on its own connection: the refusals wait together.
    struct Sent {
        // An Exchange hands its own address to its signal handlers and so must stay where it is.
        // Behind a pointer it does, even when the vector grows and moves its elements.
        std::unique_ptr<Exchange> exchange;
        QByteArray path;
        int status;
        // Null for the request without an Authorization field, which is refused too but has no
        // least waiting time checked.
        const Credentials* credentials;
    };
    std::vector<Sent> sent;
    for (std::size_t p = 0; p < std::size(paths); ++p) {
        for (const Credentials& credentials : tries) {
            sent.push_back({std::make_unique<Exchange>(endpoint->port(),
                                                       Request("GET", paths[p], credentials.authorization)),
                            paths[p], rightStatus[p], &credentials});
        }
        sent.push_back({std::make_unique<Exchange>(endpoint->port(), Request("GET", paths[p])), paths[p], 401,
                        nullptr});
    }
    // The answers are awaited in turn, yet all connections advance in each wait because they share
    // one event loop. Each exchange notes its time when its answer becomes whole, so a late turn
    // in this loop does not lengthen the measured time.
    for (Sent& s : sent) {
        SCOPED_TRACE(s.path.toStdString() + ": " + (s.credentials ? s.credentials->what : "no credentials"));
        const std::optional<Answer> answer = s.exchange->wait(20000);
        ASSERT_TRUE(answer);
        if (s.credentials && s.credentials->right) {
            EXPECT_EQ(answer->status, s.status);
            continue;
        }
        EXPECT_EQ(answer->status, 401);
        EXPECT_EQ(answer->field("WWW-Authenticate"), "Basic realm=\"Dravon5 checker\", charset=\"UTF-8\"");
        // A refusal must not carry a metric's name or the page's table.
        EXPECT_FALSE(answer->body.contains("dravon5_") || answer->body.contains("<table"));
        if (s.credentials) {
            // The 20 ms leave room for a timer that fires slightly early.
            EXPECT_GE(answer->ms, WebEndpoint::RefusalDelayMs - 20) << "a refusal comes after the same wait";
        }
    }
}

TEST_F(WebEndpointTest, TlsServesClientsThatTrustItAndDropsOthersWhilePollingGoesOn)
{
    QTemporaryDir dir;
    WebConfig config;
    if (!MakeCertificate(dir.path(), &config.certFile, &config.keyFile))
        GTEST_SKIP() << "openssl could not make a certificate";
    config.users["alice"] = BcryptHash("alma");
    GuardedTcpServer::Limits limits;
    // Short enough that the silent client below is dropped well within the 5000 ms the test waits
    // for it.
    limits.lifetimeMs = 800;
    start(config, limits);
    const QList<QSslCertificate> certificate = QSslCertificate::fromPath(config.certFile);
    ASSERT_EQ(certificate.size(), 1);

    // A timer of the same loop keeps firing through all of it.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Server and clients run in this one thread, so a handshake or a read that blocked would hold
    // up the ticks as well.
    timer.start(20);

    // The server's certificate is self-signed, so the client takes the certificate itself as its
    // authority.
    trusted = certificate.front();
    std::optional<Answer> answer = get("/api/v1/devices", Basic("alice", "alma"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(JsonOf(*answer)["devices"].toArray().size(), 2);
    EXPECT_EQ(get("/metrics")->status, 401);

    // A client that does not trust the certificate refuses it; one that
    // speaks plain HTTP gets no page; one that says nothing is dropped.
    {
        QSslSocket untrusting;
        QList<QSslError> errors;
        QObject::connect(&untrusting, &QSslSocket::sslErrors, [&](const QList<QSslError>& e) { errors = e; });
        untrusting.connectToHostEncrypted(QStringLiteral("127.0.0.1"), endpoint->port());
        // Qt ends the handshake by itself when nobody ignores the certificate errors. The socket
        // has already left the unconnected state when the wait begins, so the condition is not met
        // too early.
        EXPECT_TRUE(QTest::qWaitFor([&] { return untrusting.state() == QAbstractSocket::UnconnectedState; }, 5000));
        EXPECT_FALSE(untrusting.isEncrypted());
        ASSERT_FALSE(errors.isEmpty());
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const QSslError& e) {
            return e.error() == QSslError::SelfSignedCertificate;
        }));
    }
    {
        // Without a trusted certificate get falls back to a plain socket, which sends its request
        // unencrypted to the TLS port.
        trusted.reset();
        const std::optional<Answer> plain = get("/api/v1/devices", Basic("alice", "alma"));
        EXPECT_FALSE(plain) << "plain HTTP on the TLS port";
        QTcpSocket silent;
        silent.connectToHost(QHostAddress::LocalHost, endpoint->port());
        // The client sends nothing and never closes, so it is the server that has to end this
        // connection.
        EXPECT_TRUE(QTest::qWaitFor([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, 5000));
    }
    // After the three bad clients a good one must still be served, by the same endpoint and with
    // the same password.
    trusted = certificate.front();
    answer = get("/", Basic("alice", "alma"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->body.contains("<table id=\"grid\">"));
    // More than ten ticks of 20 ms mean that the loop came round again and again over some 200 ms.
    EXPECT_GT(ticks, 10);
    // The server learns of a closed connection only through the event loop, so the count is
    // awaited and not read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return endpoint->openConnections() == 0; }, 5000));
}

TEST_F(WebEndpointTest, ACertificateOrKeyThatCannotBeUsedStopsTheStart)
{
    QTemporaryDir dir;
    WebConfig config;
    if (!MakeCertificate(dir.path(), &config.certFile, &config.keyFile))
        GTEST_SKIP() << "openssl could not make a certificate";
    struct Case {
        QString cert;
        QString key;
        const char* reason;
    };
    // Each file is tried once as missing and once as readable but of the wrong kind: the key in
    // the certificate's place and the certificate in the key's. The reason must name the file at
    // fault.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.crt")), config.keyFile, "tanúsítvány"},
        {config.keyFile, config.keyFile, "tanúsítvány"},
        {config.certFile, dir.filePath(QStringLiteral("missing.key")), "kulcsfájl"},
        {config.certFile, config.certFile, "kulcsfájl"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so one broken path does not carry over into the next.
        WebConfig broken = config;
        broken.certFile = c.cert;
        broken.keyFile = c.key;
        WebEndpoint web(source);
        QString error;
        EXPECT_FALSE(web.listen(ListenAddress{QHostAddress(QHostAddress::LocalHost), 0, {}}, broken, &error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << error.toStdString();
        // A failed start must not leave a listening port behind.
        EXPECT_EQ(web.port(), 0);
    }
}

TEST_F(WebEndpointTest, ClientsPipeliningApiRequestsWithoutReadingAreDroppedAndHoldLittle)
{
    GuardedTcpServer::Limits limits;
    limits.lifetimeMs = 3000;
    start(std::nullopt, limits);
    QByteArray flood;
    // A request is 51 bytes long, so each client queues 2000 * 51 = 102000 bytes at once.
    for (int i = 0; i < 2000; ++i)
        flood += "GET /api/v1/devices/1/history HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 8; ++i) {
        auto client = std::make_unique<QTcpSocket>();
        // With a buffer of one byte the client takes in next to nothing, so the answers pile up
        // towards the server, which must not go on producing them.
        client->setReadBufferSize(1);
        client->connectToHost(QHostAddress::LocalHost, endpoint->port());
        ASSERT_TRUE(client->waitForConnected(5000));
        client->write(flood);
        clients.push_back(std::move(client));
    }
    qint64 mostHeld = 0;
    // The peak is sampled each time the condition is tried. The result is not used because the
    // check after it compares the count itself and so reports how many connections are left.
    [[maybe_unused]] const bool closed = QTest::qWaitFor([&] {
        mostHeld = std::max(mostHeld, endpoint->bufferedBytes());
        return endpoint->openConnections() == 0;
    }, 10000);
    EXPECT_EQ(endpoint->openConnections(), 0);
    // A read-ahead and at most one answer per connection.
    EXPECT_LT(mostHeld, 8 * (limits.readBufferBytes + 64 * 1024));
    const std::optional<Answer> after = get("/api/v1/devices");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

// No warning is due for loopback, IPv4 or IPv6, or once TLS is set. A wildcard or LAN address
// without TLS brings one, and passwords alone do not lift it: the text then speaks of the
// passwords (jelszavak), which would cross the network readable.
TEST(OpenServerWarning, OnlyForAnAddressOthersCanReachWithoutTls)
{
    const ListenAddress loopback{QHostAddress(QHostAddress::LocalHost), 8080, {}};
    const ListenAddress loopback6{QHostAddress(QHostAddress::LocalHostIPv6), 8080, {}};
    const ListenAddress any{QHostAddress(QHostAddress::AnyIPv4), 8080, {}};
    const ListenAddress lan{QHostAddress(QStringLiteral("192.168.1.5")), 8080, {}};
    WebConfig passwordsOnly;
    passwordsOnly.users["alice"] = "hash";
    WebConfig tls;
    tls.certFile = "a.crt";
    tls.keyFile = "a.key";
    EXPECT_FALSE(OpenServerWarning(loopback, std::nullopt));
    EXPECT_FALSE(OpenServerWarning(loopback6, std::nullopt));
    EXPECT_FALSE(OpenServerWarning(loopback, passwordsOnly));
    EXPECT_FALSE(OpenServerWarning(any, tls));
    ASSERT_TRUE(OpenServerWarning(any, std::nullopt));
    EXPECT_TRUE(OpenServerWarning(lan, std::nullopt)->contains(QStringLiteral("192.168.1.5")));
    ASSERT_TRUE(OpenServerWarning(lan, passwordsOnly));
    EXPECT_TRUE(OpenServerWarning(lan, passwordsOnly)->contains(QStringLiteral("jelszavak")));
}

}  // namespace
