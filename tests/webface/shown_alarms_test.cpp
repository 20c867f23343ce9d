// The alarm a value shows reaches every face with its level: a value past a
// warning bound only is a warning on the grid, on the status page, in the
// API and on /metrics, and a value past an alarm bound is an alarm there,
// each on its own side. One monitor polls one thermometer and serves the
// web; every case reads what it serves.
#include "http/listen_address.h"
#include "monitor/monitor.h"
#include "web/web_config.h"
#include "webface/web_face.h"
#include "tests/support/print_to.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_files.h"
#include "tests/web/web_exchange.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Sensor k of the four-sensor thermometer sits in grid column 2k.
constexpr int ColumnOf(int sensor)
{
    return 2 * sensor;
}

struct Shown {
    int sensor;
    const char* cellKind;    // the page's class and the API's cell kind
    QJsonValue alarm;        // the reading's "alarm"
    QJsonValue level;        // and its "level"
    int metric;              // dravon5_reading_alarm
    CellStyle style;         // the grid's colours, as they always were
    AlarmMark mark;
};

// Sensor 1 reads 27.3 against a warning range of 15 to 25 inside an alarm
// range of 10 to 30; sensor 2 reads 22.0 above an alarm bound of 20;
// sensor 3 reads 23.0 inside both of its ranges; sensor 4 reads 5.5 below a
// warning bound of 8 and above an alarm bound of 0.
const Shown Expected[] = {
    {1, "warning-high", QStringLiteral("warning-high"), QStringLiteral("warning"), 1, CellStyles::WarningHigh,
     AlarmMark::WarningHigh},
    {2, "alarm-high", QStringLiteral("high"), QStringLiteral("critical"), 2, CellStyles::AlarmHigh,
     AlarmMark::CriticalHigh},
    {3, "normal", QJsonValue(QJsonValue::Null), QJsonValue(QJsonValue::Null), 0, CellStyles::Normal,
     AlarmMark::None},
    {4, "warning-low", QStringLiteral("warning-low"), QStringLiteral("warning"), -1, CellStyles::WarningLow,
     AlarmMark::WarningLow},
};

class ShownAlarms : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        shared = new Shared;
        Shared& s = *shared;
        ASSERT_TRUE(s.dir.isValid());
        s.agent.setValue(NewValueOid(1), Integer(273));
        s.agent.setValue(NewValueOid(4), Integer(55));
        s.silent.setFault(Fault::Silent);
        WriteFile(s.dir.filePath("riasztas.ini"), "1;1;10;30;15;25\r\n1;2;;20\r\n1;3;18;28;20;26\r\n1;4;0;;8;\r\n");
        WriteFile(s.dir.filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(s.agent.port()) +
                                                "\r\n127.0.0.1;public;" + QByteArray::number(s.silent.port()) + "\r\n");
        WriteFile(s.dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
        WriteFile(s.dir.filePath("config.ini"), "600\r\n");
        s.monitor = std::make_unique<Monitor>(PathBytes(s.dir.path()), s.clock, s.monotonic);
        s.monitor->setReceiveTimeout(200);
        QString error;
        QString detail;
        s.web = std::make_unique<WebFace>(*s.monitor, s.clock, s.monotonic);
        ASSERT_TRUE(s.web->listen(ListenAddress{QHostAddress(QHostAddress::LocalHost), 0, {}}, std::nullopt, &error,
                                  &detail))
            << error.toStdString() << detail.toStdString();
        QSignalSpy polls(s.monitor.get(), &Monitor::pollFinished);
        ASSERT_TRUE(s.monitor->start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 1; }, 10000));
    }

    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(shared && shared->monitor && shared->web && shared->web->port() != 0); }

    static Answer get(const QByteArray& path)
    {
        Exchange exchange(shared->web->port(), Request("GET", path));
        const std::optional<Answer> answer = exchange.wait();
        EXPECT_TRUE(answer.has_value()) << path.toStdString();
        return answer.value_or(Answer{});
    }

    struct Shared {
        QTemporaryDir dir;
        TestClock clock;
        TestMonotonicClock monotonic;
        ScriptedAgent agent{NewThermometer(4, "Szerverterem")};   // 21.0, 22.0, 23.0, 24.0
        ScriptedAgent silent{NewThermometer(2, "Csendes")};
        std::unique_ptr<Monitor> monitor;
        std::unique_ptr<WebFace> web;   // follows the monitor: goes before it
    };
    static Shared* shared;
};

ShownAlarms::Shared* ShownAlarms::shared = nullptr;

} // namespace

TEST_F(ShownAlarms, TheGridKeepsItsColoursAndCarriesTheMark)
{
    const GridRow& row = shared->monitor->row(1);
    for (const Shown& c : Expected) {
        SCOPED_TRACE(testing::Message() << "sensor " << c.sensor);
        const auto column = static_cast<std::size_t>(ColumnOf(c.sensor));
        EXPECT_EQ(row.styles[column], c.style);
        EXPECT_EQ(row.alarms[column], c.mark);
    }
    // The names and the status are no values: never marked.
    EXPECT_EQ(row.alarms[1], AlarmMark::None);
    EXPECT_EQ(row.alarms[13], AlarmMark::None);
    // A silent device's row is the failure row, marked nowhere.
    for (std::size_t column = 0; column < GridColumns; ++column) {
        EXPECT_EQ(shared->monitor->row(2).styles[column], CellStyles::Failed) << column;
        EXPECT_EQ(shared->monitor->row(2).alarms[column], AlarmMark::None) << column;
    }
}

TEST_F(ShownAlarms, ThePageGivesEachCellTheClassOfItsAlarm)
{
    const Answer page = get("/");
    ASSERT_EQ(page.status, 200);
    const QString html = QString::fromUtf8(page.body);
    const QRegularExpression rowPattern(QStringLiteral("<tr data-line=\"(\\d)\">(.*?)</tr>"));
    const QRegularExpression cellPattern(QStringLiteral("<td class=\"([a-z-]+)\"[^>]*>"));
    std::map<int, QStringList> classes;
    for (const QRegularExpressionMatch& row : rowPattern.globalMatch(html)) {
        for (const QRegularExpressionMatch& cell : cellPattern.globalMatch(row.captured(2)))
            classes[row.captured(1).toInt()] << cell.captured(1);
    }
    ASSERT_EQ(classes[1].size(), GridColumns) << html.toStdString();
    QStringList expected(GridColumns, QStringLiteral("normal"));
    for (const Shown& c : Expected)
        expected[ColumnOf(c.sensor)] = QString::fromLatin1(c.cellKind);
    EXPECT_EQ(classes[1], expected);
    EXPECT_EQ(classes[2], QStringList(GridColumns, QStringLiteral("failed")));

    // Each class has its colours in the page's style sheet.
    const Answer css = get("/assets/status.css");
    ASSERT_EQ(css.status, 200);
    for (const char* kind : {"warning-high", "warning-low", "alarm-high", "alarm-low", "failed", "normal"})
        EXPECT_TRUE(css.body.contains(QByteArray(".") + kind + " {")) << kind;
}

TEST_F(ShownAlarms, TheApiGivesEachReadingItsAlarmAndLevel)
{
    const Answer answer = get("/api/v1/devices");
    ASSERT_EQ(answer.status, 200);
    const QJsonArray devices = JsonOf(answer)["devices"].toArray();
    ASSERT_EQ(devices.size(), 2);
    const QJsonObject device = devices[0].toObject();
    const QJsonArray readings = device["readings"].toArray();
    const QJsonArray cells = device["cells"].toArray();
    ASSERT_EQ(readings.size(), 4) << answer.body.toStdString();
    ASSERT_EQ(cells.size(), GridColumns);
    for (const Shown& c : Expected) {
        SCOPED_TRACE(testing::Message() << "sensor " << c.sensor);
        const QJsonObject reading = readings[c.sensor - 1].toObject();
        EXPECT_EQ(reading["sensor"].toInt(), c.sensor);
        EXPECT_EQ(reading["alarm"], c.alarm);
        EXPECT_EQ(reading["level"], c.level);
        EXPECT_EQ(cells[ColumnOf(c.sensor)].toObject()["kind"].toString(), QString::fromLatin1(c.cellKind));
    }
    EXPECT_EQ(readings[0].toObject()["value"].toDouble(), 27.3);
    EXPECT_EQ(devices[1].toObject()["cells"].toArray()[3].toObject()["kind"].toString(), QStringLiteral("failed"));
}

TEST_F(ShownAlarms, MetricsGiveEachValueItsShownAlarm)
{
    const Answer answer = get("/metrics");
    ASSERT_EQ(answer.status, 200);
    for (const Shown& c : Expected) {
        const QByteArray sample = "dravon5_reading_alarm{device=\"1\",host=\"127.0.0.1\",sensor=\"" +
                                  QByteArray::number(c.sensor) + "\"} " + QByteArray::number(c.metric) + "\n";
        EXPECT_TRUE(answer.body.contains(sample)) << sample.toStdString() << answer.body.toStdString();
    }
    // The warning's range is up for sensor 1 and its alarm's is not.
    EXPECT_TRUE(answer.body.contains(
        "dravon5_alarm_active{device=\"1\",host=\"127.0.0.1\",sensor=\"1\",level=\"warning\"} 1\n"));
    EXPECT_TRUE(answer.body.contains(
        "dravon5_alarm_active{device=\"1\",host=\"127.0.0.1\",sensor=\"1\",level=\"critical\"} 0\n"));
}
