// The user's names for the devices (nevek.ini) on every face of one running
// monitor: the grid's first cell, the API, /metrics and the alarms, while the
// daily log keeps the name each device sends; and the names follow their
// devices when ip.ini's lines are reordered.
#include "core/text_encoding.h"
#include "log/log_format.h"
#include "http/listen_address.h"
#include "monitor/monitor.h"
#include "web/web_config.h"
#include "webface/web_face.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/print_to.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_files.h"
#include "tests/web/web_exchange.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QByteArray Line(const ScriptedAgent& agent)
{
    return "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n";
}

// SetUp writes the ini files and wires up the monitor and the web face but does not start polling:
// each test calls start() itself, after the listeners are in place.
class LocalNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Adatok")));
        WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
        WriteFile(dir.filePath("config.ini"), "1\r\n");
        // The order here sets the numbering the tests rely on: first is row 1 and label index 0,
        // second is row 2 and label index 1.
        WriteFile(dir.filePath("ip.ini"), Line(first) + Line(second));
        // The first device's value 21.0 is above this bound at once.
        WriteFile(dir.filePath("riasztas.ini"), "1;1;;10\r\n");
        // The section is headed by host and port, and only the first device gets one, so the
        // second shows what happens without a name. The two escaped bytes are Á in UTF-8.
        WriteFile(dir.filePath("nevek.ini"), "[127.0.0.1:" + QByteArray::number(first.port()) +
                                                 "]\r\nnev=Szerverterem \xC3\x81\r\nhely=3. rack\r\n");
        monitor = std::make_unique<Monitor>(PathBytes(dir.path()), clock, monotonic);
        monitor->setReceiveTimeout(200);
        monitor->setTickInterval(20);
        QObject::connect(monitor.get(), &Monitor::alarmChanged,
                         [this](const AlarmChange& change) { alarms.push_back(change); });
        QObject::connect(monitor.get(), &Monitor::warning, [this](const QString& text) { warnings << text; });
        QString error;
        web = std::make_unique<WebFace>(*monitor, clock, monotonic);
        // Port 0 lets the system pick a free port, which get() then reads back from web->port().
        ASSERT_TRUE(web->listen(ListenAddress{QHostAddress(QHostAddress::LocalHost), 0, {}}, std::nullopt, &error))
            << error.toStdString();
        // Made before any test starts the monitor, so the first poll is counted too.
        polls = std::make_unique<QSignalSpy>(monitor.get(), &Monitor::pollFinished);
    }

    // The count is the total since SetUp, not the polls still to come: to wait for a new one, pass
    // the present count plus one. Waiting runs the event loop, and it gives up with false after
    // ten seconds.
    bool waitForPolls(int count) { return QTest::qWaitFor([&] { return polls->count() >= count; }, 10000); }

    // A missing answer is recorded as a failure and replaced by a default Answer, so the caller
    // goes on without reading an empty optional.
    Answer get(const QByteArray& path)
    {
        Exchange exchange(web->port(), Request("GET", path));
        const std::optional<Answer> answer = exchange.wait();
        EXPECT_TRUE(answer.has_value()) << path.toStdString();
        return answer.value_or(Answer{});
    }

    // A body that is not the expected JSON gives an empty array, so callers assert the size before
    // they index into it.
    QJsonArray apiDevices()
    {
        const Answer answer = get("/api/v1/devices");
        EXPECT_EQ(answer.status, 200);
        return QJsonDocument::fromJson(answer.body).object()["devices"].toArray();
    }

    QTemporaryDir dir;
    TestClock clock;
    TestMonotonicClock monotonic;
    ScriptedAgent first{NewThermometer(2, "Elso")};
    ScriptedAgent second{NewThermometer(4, "Masodik")};
    // The web face is built on the monitor, so it is declared after it and destroyed before it.
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<WebFace> web;
    std::unique_ptr<QSignalSpy> polls;
    std::vector<AlarmChange> alarms;
    QStringList warnings;
};

const QString LocalName = QString::fromUtf8("Szerverterem Á");

} // namespace

TEST_F(LocalNames, TheNameShowsOnEveryFaceAndTheLogKeepsTheDevicesOwn)
{
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(waitForPolls(1));
    // Only warnings that mention nevek.ini count here; others do not fail the test.
    EXPECT_TRUE(warnings.filter(QStringLiteral("nevek.ini")).isEmpty()) << warnings.join('\n').toStdString();

    // Rows count from 1, while deviceLabel() and the API's array count from 0. The cell holds
    // bytes, so DisplayText turns them into a QString for comparing.
    EXPECT_EQ(DisplayText(monitor->row(1).texts[0]), LocalName);
    EXPECT_EQ(monitor->row(2).texts[0], "Masodik");

    const QJsonArray devices = apiDevices();
    ASSERT_EQ(devices.size(), 2);
    const QJsonObject named = devices[0].toObject();
    EXPECT_EQ(named["localName"].toString(), LocalName);
    EXPECT_EQ(named["place"].toString(), QStringLiteral("3. rack"));
    // The device's own name stays in its own field beside the local one; only the first cell's
    // text is replaced.
    EXPECT_EQ(named["name"].toString(), QStringLiteral("Elso"));
    EXPECT_EQ(named["cells"].toArray()[0].toObject()["text"].toString(), LocalName);
    EXPECT_TRUE(devices[1].toObject()["localName"].isNull());
    EXPECT_TRUE(devices[1].toObject()["place"].isNull());

    const QByteArray metrics = get("/metrics").body;
    EXPECT_TRUE(metrics.contains("dravon5_device_up{device=\"1\",host=\"127.0.0.1\",local_name=\"Szerverterem "
                                 "\xC3\x81\",place=\"3. rack\"} 1\n"))
        << metrics.toStdString();
    // A device without a name has no local_name or place label at all, not empty ones. The closing
    // line break makes the value match whole, so 1 cannot pass for 10.
    EXPECT_TRUE(metrics.contains("dravon5_device_up{device=\"2\",host=\"127.0.0.1\"} 1\n"));
    EXPECT_TRUE(metrics.contains("name=\"Elso\",sensor=\"1\",sensor_name=\"Elso 1\",local_name=\"Szerverterem "
                                 "\xC3\x81\",place=\"3. rack\"} 21\n"))
        << metrics.toStdString();

    // The first poll's 21.0 against the bound of 10 has raised an alarm already, and it carries
    // the local name and the device's own.
    ASSERT_FALSE(alarms.empty());
    EXPECT_EQ(alarms.front().localName, LocalName);
    EXPECT_EQ(alarms.front().place, QStringLiteral("3. rack"));
    EXPECT_EQ(alarms.front().name, "Elso");
    ASSERT_FALSE(monitor->alarmProblems().empty());
    EXPECT_EQ(monitor->alarmProblems().front().localName, LocalName);

    monitor->stop();
    const QLocale locale = QLocale::system();
    const QByteArray log =
        ReadFile(QDir(dir.filePath("Adatok")).filePath(LogFileName(LogDateText(locale, clock.now().date()))));
    // The records as they are without names: values only, in ip.ini's order.
    const QByteArray stamp = LogDateText(locale, clock.now().date()).toUtf8() + ";" +
                             LogTimeText(locale, clock.now().time()).toUtf8();
    // Only the start is compared, because further polls may have added records after these two.
    // The stamp comes from the same clock the monitor was given.
    EXPECT_TRUE(log.startsWith(LogHeader + "\r\n\r\n" + stamp + ";21;22\r\n" + stamp + ";21;22;23;24\r\n"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("Szerverterem"));
    EXPECT_FALSE(log.contains("rack"));
}

TEST_F(LocalNames, TheNamesFollowTheirDevicesWhenIpIniIsReordered)
{
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(waitForPolls(1));
    EXPECT_EQ(monitor->deviceLabel(0).localName, LocalName);
    EXPECT_TRUE(monitor->deviceLabel(1).isEmpty());

    // Made after the first load, so it counts only the label changes that the reloads below bring.
    QSignalSpy relabelled(monitor.get(), &Monitor::labelsChanged);
    // The same two devices the other way round, the named one under
    // another community: its name is filed by host and port alone.
    WriteFile(dir.filePath("ip.ini"), Line(second) + "127.0.0.1;Public;" + QByteArray::number(first.port()) + "\r\n");
    ASSERT_TRUE(monitor->reload());
    ASSERT_TRUE(QTest::qWaitFor([&] { return relabelled.count() >= 1; }, 10000));
    EXPECT_TRUE(monitor->deviceLabel(0).isEmpty());
    EXPECT_EQ(monitor->deviceLabel(1), (DeviceLabel{LocalName, QStringLiteral("3. rack")}));
    // Polls finished before the reload are in the count already, so the wait is for one more: with
    // 1 counted, it waits for 2.
    const int before = static_cast<int>(polls->count());
    ASSERT_TRUE(waitForPolls(before + 1));
    EXPECT_EQ(monitor->row(1).texts[0], "Masodik");
    EXPECT_EQ(DisplayText(monitor->row(2).texts[0]), LocalName);
    const QJsonArray devices = apiDevices();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_TRUE(devices[0].toObject()["localName"].isNull());
    EXPECT_EQ(devices[1].toObject()["localName"].toString(), LocalName);

    // A name changed in the file alone is taken by a reload too, and a bad
    // line is told with its place in the file.
    WriteFile(dir.filePath("nevek.ini"), "[127.0.0.1:" + QByteArray::number(first.port()) +
                                             "]\r\nnev=Labor\r\nszin=piros\r\n");
    ASSERT_TRUE(monitor->reload());
    // The spy still holds the first reload's signal, so the second reload is seen at a count of 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return relabelled.count() >= 2; }, 10000));
    // The rewritten section has no hely line, so the old place is gone rather than kept, and the
    // unknown szin line does not stop nev from being taken.
    EXPECT_EQ(monitor->deviceLabel(1), (DeviceLabel{QStringLiteral("Labor"), {}}));
    // Read with no wait for a further poll: the row is expected to carry the new name once
    // labelsChanged has come.
    EXPECT_EQ(monitor->row(2).texts[0], "Labor");
    // Warnings gather from SetUp on, so exactly one also shows that the earlier loads of nevek.ini
    // gave none.
    EXPECT_EQ(warnings.filter(QStringLiteral("nevek.ini")).size(), 1) << warnings.join('\n').toStdString();
}
