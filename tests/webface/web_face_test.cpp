// The web face follows a running monitor through its signals alone: what
// the monitor told before the face began and what it tells later reach the
// page, the API and /metrics; the API's commands are the monitor's, and
// their outcome comes back to /metrics through the monitor's signals.
#include "core/text_encoding.h"
#include "http/listen_address.h"
#include "monitor/monitor.h"
#include "webface/web_face.h"
#include "tests/support/print_to.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_files.h"
#include "tests/web/web_exchange.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const ListenAddress Loopback{QHostAddress(QHostAddress::LocalHost), 0, {}};

Answer Send(quint16 port, const QByteArray& request)
{
    Exchange exchange(port, request);
    const std::optional<Answer> answer = exchange.wait();
    EXPECT_TRUE(answer.has_value()) << request.toStdString();
    return answer.value_or(Answer{});
}

// A command as the page's script sends it: JSON, from no other origin.
QByteArray JsonRequest(const QByteArray& method, const QByteArray& path, const QByteArray& body)
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The sample lines of a family on the page.
QList<QByteArray> Samples(const QByteArray& page, const QByteArray& family)
{
    QList<QByteArray> samples;
    for (const QByteArray& line : page.split('\n')) {
        if (line.startsWith(family + '{'))
            samples << line;
    }
    return samples;
}

// Folder: one four-sensor thermometer, its first value (21.0) above its
// alarm bound of 10 from the first poll.
struct Folder {
    explicit Folder(int periodSeconds)
    {
        EXPECT_TRUE(dir.isValid());
        WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
        WriteFile(dir.filePath("config.ini"), QByteArray::number(periodSeconds) + "\r\n");
        WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n");
        WriteFile(dir.filePath("riasztas.ini"), "1;1;;10\r\n");
    }
    QByteArray key() const { return "127.0.0.1:" + QByteArray::number(agent.port()); }

    QTemporaryDir dir;
    ScriptedAgent agent{NewThermometer(4, "Labor")};   // 21.0, 22.0, 23.0, 24.0
};

// One monitor polling once (a period of ten minutes), its face serving
// from before the start: the cases read it and act on it in turn.
class WebFaceCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared = new Shared;
        Shared& s = *shared;
        s.monitor = std::make_unique<Monitor>(PathBytes(s.folder.dir.path()), s.clock, s.monotonic);
        s.monitor->setReceiveTimeout(200);
        s.web = std::make_unique<WebFace>(*s.monitor, s.clock, s.monotonic);
        QString error;
        ASSERT_TRUE(s.web->listen(Loopback, std::nullopt, &error)) << error.toStdString();
        QSignalSpy polls(s.monitor.get(), &Monitor::pollFinished);
        ASSERT_TRUE(s.monitor->start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 1; }, 10000));
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(shared && shared->web && shared->web->port() != 0); }

    static Monitor& monitor() { return *shared->monitor; }
    static Answer get(const QByteArray& path) { return Send(shared->web->port(), Request("GET", path)); }

    struct Shared {
        TestClock clock;
        TestMonotonicClock monotonic;
        Folder folder{600};
        std::unique_ptr<Monitor> monitor;
        std::unique_ptr<WebFace> web;   // follows the monitor: goes before it
    };
    static Shared* shared;
};

WebFaceCommands::Shared* WebFaceCommands::shared = nullptr;

TEST_F(WebFaceCommands, ThePollsRowAndAlarmReachTheApiAndMetrics)
{
    const QJsonArray devices = JsonOf(get("/api/v1/devices"))["devices"].toArray();
    ASSERT_EQ(devices.size(), 1);
    const QJsonObject reading = devices[0].toObject()["readings"].toArray()[0].toObject();
    EXPECT_EQ(reading["value"].toDouble(), 21.0);
    EXPECT_EQ(reading["alarm"].toString(), QStringLiteral("high"));
    EXPECT_EQ(devices[0].toObject()["name"].toString(), QStringLiteral("Labor"));

    const QJsonArray alarms = JsonOf(get("/api/v1/alarms"))["alarms"].toArray();
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(alarms[0].toObject()["sensor"].toInt(), 1);

    const QByteArray metrics = get("/metrics").body;
    EXPECT_EQ(Samples(metrics, "dravon5_alarm_active"),
              QList<QByteArray>{"dravon5_alarm_active{device=\"1\",host=\"127.0.0.1\",sensor=\"1\",level=\"critical\"} 1"})
        << metrics.toStdString();
}

TEST_F(WebFaceCommands, AnAcknowledgementFromTheApiIsTheMonitors)
{
    QSignalSpy acknowledged(&monitor(), &Monitor::alarmAcknowledged);
    const QJsonArray alarms = JsonOf(get("/api/v1/alarms"))["alarms"].toArray();
    ASSERT_EQ(alarms.size(), 1);
    const QByteArray id = alarms[0].toObject()["id"].toString().toLatin1();
    const Answer answer =
        Send(shared->web->port(), JsonRequest("POST", "/api/v1/alarms/" + id + "/ack", R"({"name":"Kovács"})"));
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    ASSERT_EQ(acknowledged.count(), 1);
    ASSERT_EQ(monitor().alarmProblems().size(), 1u);
    EXPECT_TRUE(monitor().alarmProblems().front().acknowledged);
    EXPECT_TRUE(JsonOf(get("/api/v1/alarms"))["alarms"].toArray()[0].toObject()["acknowledged"].toBool());
}

TEST_F(WebFaceCommands, ASilenceFromTheApiIsTheMonitorsAndMetricsFollowIt)
{
    const Answer started = Send(shared->web->port(),
                                JsonRequest("POST", "/api/v1/silences",
                                            R"({"device":1,"seconds":3600,"name":"Kovács","reason":"szerelés"})"));
    ASSERT_EQ(started.status, 201) << started.body.toStdString();
    ASSERT_EQ(monitor().silences().size(), 1u);
    const qint64 until = monitor().silences().front().until;
    EXPECT_EQ(Samples(get("/metrics").body, "dravon5_silence_end_timestamp_seconds"),
              QList<QByteArray>{"dravon5_silence_end_timestamp_seconds{address=\"" + shared->folder.key() + "\"} " +
                                QByteArray::number(until)});

    // Ended by the monitor's own command, as the window ends one: the face
    // hears of it by the monitor's signal.
    ASSERT_FALSE(monitor().endSilence(QStringLiteral("1"), QStringLiteral("ablak")).has_value());
    EXPECT_TRUE(monitor().silences().empty());
    EXPECT_TRUE(Samples(get("/metrics").body, "dravon5_silence_end_timestamp_seconds").isEmpty());
}

TEST_F(WebFaceCommands, LimitsAndNameGivenToTheMonitorReachTheFaceWithoutAPoll)
{
    // The limits dialog's new limits: /metrics has them before any poll.
    AlarmLimit limit;
    limit.device = 0;
    limit.sensor = 2;
    limit.high = 5;
    monitor().setAlarmLimits(std::vector<AlarmLimit>{limit});
    const QByteArray metrics = get("/metrics").body;
    EXPECT_EQ(Samples(metrics, "dravon5_alarm_limit"),
              QList<QByteArray>{"dravon5_alarm_limit{device=\"1\",host=\"127.0.0.1\",sensor=\"2\",level=\"critical\","
                                "bound=\"high\"} 5"})
        << metrics.toStdString();

    monitor().setInstanceName(QStringLiteral("Gépterem"));
    EXPECT_TRUE(get("/metrics").body.contains("dravon5_polls_total{monitor=\"G\xC3\xA9pterem\"}"));
    EXPECT_TRUE(get("/").body.contains("<title>G\xC3\xA9pterem"));
}

// A face that begins while the monitor runs shows the rows it has told so
// far at once, as a window would, and follows its next polls.
TEST(WebFaceLate, ShowsTheRowsTheMonitorToldBeforeItAndFollowsItsNextPolls)
{
    TestClock clock;
    TestMonotonicClock monotonic;
    Folder folder(1);
    Monitor monitor(PathBytes(folder.dir.path()), clock, monotonic);
    monitor.setReceiveTimeout(200);
    monitor.setTickInterval(50);
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 1; }, 10000));

    WebFace web(monitor, clock, monotonic);
    QString error;
    ASSERT_TRUE(web.listen(Loopback, std::nullopt, &error)) << error.toStdString();
    const auto device = [&web] {
        const QJsonArray devices = JsonOf(Send(web.port(), Request("GET", "/api/v1/devices")))["devices"].toArray();
        return devices.isEmpty() ? QJsonObject() : devices.first().toObject();
    };
    const GridRow row = monitor.row(1);
    const QJsonArray cells = device()["cells"].toArray();
    ASSERT_EQ(cells.size(), GridColumns);
    for (int column = 0; column < GridColumns; ++column)
        EXPECT_EQ(cells[column].toObject()["text"].toString(), DisplayText(row.texts[std::size_t(column)])) << column;
    EXPECT_EQ(cells[2].toObject()["kind"].toString(), QStringLiteral("alarm-high"));

    folder.agent.setValue(NewValueOid(1), Integer(55));
    const int seen = int(polls.count());
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= seen + 2; }, 10000));
    const QJsonObject followed = device();
    const QJsonArray readings = followed["readings"].toArray();
    ASSERT_FALSE(readings.isEmpty()) << QJsonDocument(followed).toJson().toStdString();
    EXPECT_EQ(readings.first().toObject()["value"], QJsonValue(5.5));
    EXPECT_EQ(followed["cells"].toArray()[2].toObject()["kind"].toString(), QStringLiteral("normal"));
    // Below its bound again: the alarm has cleared on every face.
    EXPECT_TRUE(JsonOf(Send(web.port(), Request("GET", "/api/v1/alarms")))["alarms"].toArray().isEmpty());
    const QByteArray metrics = Send(web.port(), Request("GET", "/metrics")).body;
    EXPECT_TRUE(metrics.contains("dravon5_alarm_active{device=\"1\",host=\"127.0.0.1\",sensor=\"1\",level=\"critical\"} 0\n"))
        << metrics.toStdString();
    monitor.stop();
}

} // namespace
