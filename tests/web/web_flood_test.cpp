// The program itself with --web under floods of hostile clients on
// loopback: plain HTTP and handshakes on the TLS port, wrong passwords,
// history requests whose clients leave at once, reloads under password
// checks. Each flood lasts a few seconds, and a legitimate client from
// another address asks all along: its answers must come, and the polls
// must keep their period.
#include "storage/measurement_db.h"
#include "storage/turn_record.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/test_files.h"
#include "web_flood.h"
#include "web_support.h"
#include "support/own_process.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <thread>

namespace {

const QByteArray Community = "kozosseg-flood";
constexpr int FloodMs = 4000;

quint16 FreeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QByteArray Get(const QByteArray& path, const QByteArray& user = {})
{
    QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!user.isEmpty())
        request += "Authorization: Basic " + user.toBase64() + "\r\n";
    return request + "\r\n";
}

// What the legitimate client saw while a flood lasted.
struct Served {
    std::vector<qint64> ms;   // each answer's time, for the figures
    int asked = 0;
    int answered = 0;   // with the status expected, within the bound
    double polls = 0;   // polls counted from its first answer to its last
    double seconds = 0; // between those answers
    QByteArray firstFailure;
};

class WebFlood : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("Adatok"));
        ReplaceFile(dir.filePath("ip.ini"),
                  "127.0.0.1;" + Community + ";" + QByteArray::number(thermometer.port()) + "\r\n");
        ReplaceFile(dir.filePath("caption.ini"),
                  "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n");
        // A poll a second: the shortest period, the easiest to fall behind.
        ReplaceFile(dir.filePath("config.ini"), "1\r\n");
        port = FreeTcpPort();
    }

    void start(const QStringList& extra)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        monitor.process.setProcessEnvironment(environment);
        monitor.process.setWorkingDirectory(dir.path());
        monitor.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        monitor.process.start(QStringLiteral(DRAVON_CHECKER_BINARY),
                              QStringList{QStringLiteral("--headless"), QStringLiteral("--web"),
                                          QStringLiteral("127.0.0.1:%1").arg(port)}
                                  + extra);
        ASSERT_TRUE(monitor.process.waitForStarted(10000));
    }

    // Waits for the program's first poll, asking as the legitimate client.
    void awaitFirstPoll(bool tls, const QByteArray& user)
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return SampleOf(TimedRequest(port, tls, Get("/metrics", user), 5000).body, "dravon5_polls_total") >= 1; },
            30000));
    }

    // The legitimate client asks every 100 ms while `during` runs, from
    // 127.0.0.1; an answer counts when it has the expected status within
    // the bound. /metrics answers also count the polls.
    Served askWhile(const std::function<void()>& during, bool tls, const QByteArray& request, int expected,
                    int boundMs = 5000)
    {
        Served served;
        std::atomic<bool> over{false};
        double firstPolls = -1;
        QElapsedTimer firstAt;
        std::thread asker([&] {
            while (!over.load()) {
                const TimedAnswer answer = TimedRequest(port, tls, request, boundMs);
                ++served.asked;
                if (answer.status == expected && answer.ms <= boundMs) {
                    ++served.answered;
                    served.ms.push_back(answer.ms);
                    const double polls = SampleOf(answer.body, "dravon5_polls_total");
                    if (polls >= 0 && firstPolls < 0) {
                        firstPolls = polls;
                        firstAt.start();
                    } else if (polls >= 0) {
                        served.polls = polls - firstPolls;
                        served.seconds = double(firstAt.elapsed()) / 1000.0;
                    }
                } else if (served.firstFailure.isEmpty()) {
                    served.firstFailure = "status " + QByteArray::number(answer.status) + " after "
                                          + QByteArray::number(answer.ms) + " ms";
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        during();
        over = true;
        asker.join();
        return served;
    }

    // A flood for FloodMs while the test's own event loop turns.
    void flooding(FloodKind kind, int clients, QByteArray request = {}, const char* source = "127.0.0.2")
    {
        residentBefore = ResidentKib(monitor.process.processId());
        residentPeak = residentBefore;
        {
            Flood flood(kind, clients, port, source, std::move(request));
            QElapsedTimer since;
            since.start();
            while (since.elapsed() < FloodMs) {
                QTest::qWait(100);
                residentPeak = std::max(residentPeak, ResidentKib(monitor.process.processId()));
            }
            flood.stop();
            EXPECT_GT(flood.connections(), quint64(clients)) << "the flood did flood";
            floodConnections = flood.connections();
        }
        // What is left a moment after.
        QTest::qWait(1500);
        residentAfter = ResidentKib(monitor.process.processId());
    }

    // The flood's figures on standard output, for scripts/bench-web-flood.sh:
    // never judged here.
    void report(const char* flood, Served served) const
    {
        if (!qEnvironmentVariableIsSet("DRAVON_FLOOD_FIGURES"))
            return;
        std::sort(served.ms.begin(), served.ms.end());
        auto at = [&](double share) {
            return served.ms.empty() ? qint64(-1) : served.ms[std::size_t(share * double(served.ms.size() - 1))];
        };
        const auto within2s = std::count_if(served.ms.begin(), served.ms.end(), [](qint64 ms) { return ms <= 2000; });
        std::printf("FLOOD %-34s connections %6llu | polls %3.0f in %4.1f s (%3.0f %% of the period's) | "
                    "legitimate %3d/%3d answered, %3lld within 2 s, median %4lld ms, 95th %4lld ms, max %4lld ms | "
                    "RSS %lld KiB before, %lld peak, %lld after\n",
                    flood, static_cast<unsigned long long>(floodConnections), served.polls, served.seconds,
                    served.seconds > 0 ? 100.0 * served.polls / std::floor(served.seconds) : 0.0, served.answered,
                    served.asked, static_cast<long long>(within2s), static_cast<long long>(at(0.5)),
                    static_cast<long long>(at(0.95)), static_cast<long long>(served.ms.empty() ? -1 : served.ms.back()),
                    static_cast<long long>(residentBefore), static_cast<long long>(residentPeak),
                    static_cast<long long>(residentAfter));
        std::fflush(stdout);
    }

    static void expectServed(const Served& served)
    {
        EXPECT_GE(served.asked, 10);
        EXPECT_GE(served.answered, served.asked * 95 / 100)
            << served.answered << " of " << served.asked << "; first failure: " << served.firstFailure.toStdString();
    }

    // Polls keep their period of a second: as many as seconds passed, less
    // the one that may be under way at either end.
    static void expectPollsOnTime(const Served& served)
    {
        EXPECT_GE(served.seconds, FloodMs / 1000.0 * 0.75);
        EXPECT_GE(served.polls, std::floor(served.seconds * 0.95) - 1)
            << served.polls << " polls in " << served.seconds << " s";
    }

    ScriptedAgent thermometer{NewThermometer(4, "Flood")};
    qint64 residentBefore = 0;
    qint64 residentPeak = 0;
    qint64 residentAfter = 0;
    quint64 floodConnections = 0;
    QTemporaryDir dir;
    OwnProcess monitor;
    quint16 port = 0;
};

TEST_F(WebFlood, TlsFloodsCostOnlyTheFloodersTheirConnections)
{
    QString certFile;
    QString keyFile;
    if (!MakeCertificate(dir.path(), &certFile, &keyFile, true))
        GTEST_SKIP() << "openssl could not make a certificate";
    ReplaceFile(dir.filePath("web.yml"), "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                                       "basic_auth_users:\n  gepterem: " + BcryptHash("jelszo", 8) + "\n");
    start({QStringLiteral("--web-config"), QStringLiteral("web.yml")});
    awaitFirstPoll(true, "gepterem:jelszo");

    struct Case {
        const char* name;
        FloodKind kind;
        int clients;
        QByteArray request;
    };
    const Case cases[] = {
        {"plain HTTP on the TLS port", FloodKind::PlainToTls, 32, {}},
        {"handshakes", FloodKind::Handshakes, 100, {}},
        {"wrong passwords", FloodKind::RequestTls, 100, Get("/metrics", "gepterem:rossz")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Served served = askWhile([&] { flooding(c.kind, c.clients, c.request); }, true,
                                       Get("/metrics", "gepterem:jelszo"), 200);
        expectServed(served);
        expectPollsOnTime(served);
        report(c.name, served);
    }
}

TEST_F(WebFlood, WrongPasswordsKeepNoRightOneWaiting)
{
    ReplaceFile(dir.filePath("web.yml"), "basic_auth_users:\n  gepterem: " + BcryptHash("jelszo", 8)
                                           + "\n  uj: " + BcryptHash("masik", 8) + "\n");
    start({QStringLiteral("--web-config"), QStringLiteral("web.yml")});
    awaitFirstPoll(false, "gepterem:jelszo");

    std::atomic<int> newAnswered{0};
    // A right password not checked before, asked while the wrong ones queue.
    std::thread fresh;
    QTimer::singleShot(FloodMs / 2, [&] {
        fresh = std::thread([&] {
            if (TimedRequest(port, false, Get("/metrics", "uj:masik"), 5000).status == 200)
                ++newAnswered;
        });
    });
    const Served served = askWhile(
        [&] { flooding(FloodKind::RequestPlain, 100, Get("/metrics", "gepterem:rossz")); }, false,
        Get("/metrics", "gepterem:jelszo"), 200);
    fresh.join();
    expectServed(served);
    expectPollsOnTime(served);
    report("wrong passwords, plain HTTP", served);
    EXPECT_EQ(newAnswered.load(), 1) << "a right password not yet known is checked in its turn";
}

TEST_F(WebFlood, AReloadAnswersEveryPasswordCheckUnderWay)
{
    // The same password under two hashes: every reload makes it unknown
    // again, so each request after one needs a check of its own.
    const QByteArray first = "basic_auth_users:\n  gepterem: " + BcryptHash("jelszo", 6) + "\n";
    const QByteArray second = "basic_auth_users:\n  gepterem: " + BcryptHash("jelszo", 6) + "\n";
    ReplaceFile(dir.filePath("web.yml"), first);
    start({QStringLiteral("--web-config"), QStringLiteral("web.yml")});
    awaitFirstPoll(false, "gepterem:jelszo");

    std::atomic<bool> over{false};
    std::atomic<int> asked{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&] {
            while (!over.load()) {
                ++asked;
                if (TimedRequest(port, false, Get("/metrics", "gepterem:jelszo"), 8000).status == 200)
                    ++answered;
            }
        });
    for (int reload = 0; reload < 15; ++reload) {
        ReplaceFile(dir.filePath("web.yml"), reload % 2 ? first : second);
        ASSERT_EQ(::kill(pid_t(monitor.process.processId()), SIGHUP), 0);
        QTest::qWait(200);
    }
    over = true;
    for (std::thread& client : clients)
        client.join();
    EXPECT_GT(asked.load(), 15);
    EXPECT_EQ(answered.load(), asked.load()) << "every request is answered under one configuration or the other";
}

// Three days of a reading every 10 s of the thermometer, as the program
// stores them, ending now.
void WriteDays(const QString& file, quint16 agentPort)
{
    MeasurementDb db(QFile::encodeName(file), 900);
    ASSERT_FALSE(db.open());
    ASSERT_FALSE(db.connection().execute("BEGIN"));
    const qint64 now = QDateTime::currentSecsSinceEpoch() - 60;
    for (qint64 at = now - 3 * 86400; at <= now; at += 10) {
        StoredTurn turn;
        turn.at = at;
        turn.host = QStringLiteral("127.0.0.1");
        turn.port = QString::number(agentPort);
        turn.communityTag = CommunityTag(Community);
        turn.outcome = TurnOutcome::Answered;
        turn.name = QStringLiteral("Flood");
        turn.model = QStringLiteral("Dravon5-4");
        turn.generation = QStringLiteral("new");
        for (int sensor = 1; sensor <= 4; ++sensor)
            turn.readings.push_back({sensor, false, QStringLiteral("Flood %1").arg(sensor),
                                     20.0 + std::sin(double(at) / 3600.0) + sensor});
        ASSERT_FALSE(db.write(StoredPoll{at, 10, {turn}}));
    }
    ASSERT_FALSE(db.connection().execute("COMMIT"));
}

TEST_F(WebFlood, HistoryRequestsOfClientsThatLeaveLeaveRoomForARightfulOne)
{
    WriteDays(dir.filePath("Adatok/meresek.sqlite"), thermometer.port());
    if (HasFatalFailure())
        return;
    start({});
    awaitFirstPoll(false, {});

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QByteArray history = Get("/api/v1/devices/1/history?from=" + QByteArray::number(now - 3 * 86400)
                                   + "&to=" + QByteArray::number(now) + "&columns=4000");
    const Served served = askWhile([&] { flooding(FloodKind::RequestAndLeave, 8, history); }, false, history, 200);
    expectServed(served);
    report("history requests, clients leaving", served);
    // Nothing left queued behind: the next request is answered at once.
    EXPECT_EQ(TimedRequest(port, false, history, 5000).status, 200);

    // Clients that stay: one address holds only its share, the rest of its
    // requests are told to come back, and another address is still served.
    std::vector<std::thread> holders;
    std::atomic<int> ok{0};
    std::atomic<int> busy{0};
    std::atomic<int> other{0};
    for (int i = 0; i < 12; ++i)
        holders.emplace_back([&] {
            const TimedAnswer answer = TimedRequest(port, false, history, 10000);
            if (answer.status == 200)
                ++ok;
            else if (answer.status == 503 && answer.head.contains("\r\nRetry-After: "))
                ++busy;
            else
                ++other;
        });
    for (std::thread& holder : holders)
        holder.join();
    EXPECT_EQ(ok.load() + busy.load(), 12) << other.load() << " neither answered nor told to come back";
    EXPECT_GE(ok.load(), 1);
}

}  // namespace
