// Two monitors in two folders on one machine, each with its own name and
// limits, scraped every second by one real Prometheus that loads the rules
// each folder's --prometheus-rules wrote: the alerts Prometheus fires are the
// alarms the monitors raise, labelled by monitor, device and sensor.
#include "promtool.h"
#include "support/own_process.h"
#include "support/snmp_sim.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

quint16 FreeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Finished RunToEnd(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Finished finished;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = process.readAllStandardOutput();
    finished.err = process.readAllStandardError();
    return finished;
}

// One working folder, polling the simulator's fix-d2 thermometer ("Szerverterem
// \"A\"": sensor 1 "Szekrény" 23.5 °C, sensor 2 "Kültér" -4.2 °C) every second.
struct Room {
    QTemporaryDir dir;
    OwnProcess monitor;
    quint16 port = 0;

    bool SetUp(quint16 agentPort, const QByteArray& limits, const QByteArray& settings)
    {
        return dir.isValid() && QDir(dir.path()).mkdir("Adatok")
               && Write(dir.filePath("ip.ini"), "127.0.0.1;fix-d2;" + QByteArray::number(agentPort) + "\r\n")
               && Write(dir.filePath("caption.ini"), "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n")
               && Write(dir.filePath("config.ini"), "1\r\n") && Write(dir.filePath("riasztas.ini"), limits)
               && (settings.isEmpty() || Write(dir.filePath("beallitasok.ini"), settings));
    }

    // Started as the systemd unit starts an instance: its ExecStart, the
    // instance's folder for /var/lib/dravon5-checker/%i and, for
    // $DRAVON5_OPTIONS, the instance's own options (split at blanks, as
    // systemd splits them), which give it its own port.
    bool start(const QString& options)
    {
        port = FreeTcpPort();
        QFile unitFile(QStringLiteral(DRAVON_SOURCE_DIR "/packaging/dravon5-checker@.service.in"));
        if (!unitFile.open(QIODevice::ReadOnly))
            return false;
        QStringList command;
        for (const QByteArray& line : unitFile.readAll().split('\n')) {
            if (!line.startsWith("ExecStart="))
                continue;
            for (const QString& word : QString::fromUtf8(line.mid(10)).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (word == QLatin1String("@DRAVON_UNIT_EXEC@"))
                    command << QStringLiteral(DRAVON_CHECKER_BINARY);
                else if (word == QLatin1String("/var/lib/dravon5-checker/%i"))
                    command << dir.path();
                else if (word == QLatin1String("$DRAVON5_OPTIONS"))
                    command << options.arg(port).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                else
                    command << word;
            }
        }
        if (command.size() < 2 || !command.contains(dir.path()))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        monitor.process.setProcessEnvironment(environment);
        monitor.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        monitor.process.start(command.takeFirst(), command);
        return monitor.process.waitForStarted(10000);
    }
};

class PrometheusAlerts : public ::testing::Test {
protected:
    void SetUp() override { network.setProxy(QNetworkProxy::NoProxy); }

    std::optional<QByteArray> get(const QString& url)
    {
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return std::nullopt;
        if (reply->error() != QNetworkReply::NoError)
            return std::nullopt;
        return reply->readAll();
    }

    QNetworkAccessManager network;
};

// What a firing alert is known by here: its name, monitor, device and sensor.
QString AlertKey(const QJsonObject& labels)
{
    return QStringList{labels.value("alertname").toString(), labels.value("monitor").toString(),
                       labels.value("device").toString(), labels.value("sensor").toString()}
        .join(QLatin1Char('/'));
}

TEST_F(PrometheusAlerts, OnePrometheusFiresTheAlarmsOfTwoNamedMonitorsFromTheirOwnRules)
{
    SnmpSim sim(QStringLiteral(METRICS_TEST_DATA_DIR));
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();

    // Room A, named in its settings file: sensor 1 past its critical bound
    // (20) for three polls, sensor 2 past only its warning bound (-4; the
    // critical one is -10). Room B, named on its command line: sensor 1
    // past only its warning bound, sensor 2 inside.
    Room a;
    Room b;
    ASSERT_TRUE(a.SetUp(sim.port(), "1;1;;20;;18;3\r\n1;2;-10;;-4\r\n", "[figyelo]\r\nnev=Szoba A\r\n"));
    ASSERT_TRUE(b.SetUp(sim.port(), "1;1;;30;;23\r\n1;2;-20;;-10\r\n", {}));

    // The rules, from the window program (which hands the run to the
    // service program) and from the service program itself.
    const Finished rulesA = RunToEnd(QStringLiteral(DRAVON_CHECKER_BINARY),
                                     {QStringLiteral("--prometheus-rules"), QStringLiteral("--dir"), a.dir.path()});
    const Finished rulesB = RunToEnd(QStringLiteral(DRAVON_SERVICE_BINARY),
                                     {QStringLiteral("--prometheus-rules"), QStringLiteral("--dir"), b.dir.path(),
                                      QStringLiteral("--instance-name"), QStringLiteral("Szoba-B")});
    ASSERT_EQ(rulesA.exitCode, 0) << rulesA.err.toStdString();
    ASSERT_EQ(rulesB.exitCode, 0) << rulesB.err.toStdString();
    EXPECT_TRUE(rulesA.out.contains("monitor=\"Szoba A\"")) << rulesA.out.toStdString();
    EXPECT_TRUE(rulesB.out.contains("monitor=\"Szoba-B\"")) << rulesB.out.toStdString();
    QTemporaryDir central;
    ASSERT_TRUE(central.isValid());
    ASSERT_TRUE(Write(central.filePath("room-a.rules.yml"), rulesA.out));
    ASSERT_TRUE(Write(central.filePath("room-b.rules.yml"), rulesB.out));

    // Room A's alarm program writes down what it is told.
    const QString alarmProgram = central.filePath("alarm.sh");
    ASSERT_TRUE(Write(alarmProgram, "#!/bin/sh\nprintf '%s|%s\\n' \"$DRAVON5_MONITOR\" \"$DRAVON5_MESSAGE\" >> \"$0.out\"\n"));
    ASSERT_TRUE(QFile::setPermissions(alarmProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    ASSERT_TRUE(a.start(QStringLiteral("--web 127.0.0.1:%1 --on-alarm ") + alarmProgram));
    ASSERT_TRUE(b.start(QStringLiteral("--web 127.0.0.1:%1 --instance-name Szoba-B")));

    // Each target carries its monitor's name as well, for `up`; the
    // monitor's own label on its series is honoured.
    const quint16 prometheusPort = FreeTcpPort();
    const QString config = QStringLiteral("global:\n"
                                          "  scrape_interval: 1s\n"
                                          "  evaluation_interval: 1s\n"
                                          "rule_files:\n"
                                          "  - %1/*.rules.yml\n"
                                          "scrape_configs:\n"
                                          "  - job_name: dravon5\n"
                                          "    honor_labels: true\n"
                                          "    static_configs:\n"
                                          "      - targets: ['127.0.0.1:%2']\n"
                                          "        labels: {monitor: 'Szoba A'}\n"
                                          "      - targets: ['127.0.0.1:%3']\n"
                                          "        labels: {monitor: 'Szoba-B'}\n")
                               .arg(central.path())
                               .arg(a.port)
                               .arg(b.port);
    ASSERT_TRUE(Write(central.filePath("prometheus.yml"), config.toUtf8()));
    const Finished check = RunToEnd(QStringLiteral("promtool"),
                                    {QStringLiteral("check"), QStringLiteral("config"), central.filePath("prometheus.yml")});
    ASSERT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();

    OwnProcess prometheus;
    prometheus.process.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.process.start(QStringLiteral("prometheus"),
                             {QStringLiteral("--config.file=%1").arg(central.filePath("prometheus.yml")),
                              QStringLiteral("--storage.tsdb.path=%1").arg(central.filePath("tsdb")),
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort)});
    ASSERT_TRUE(prometheus.process.waitForStarted(10000))
        << "prometheus could not be started; scripts/install-deps.sh installs Debian's prometheus package";

    const QSet<QString> expected = {
        QStringLiteral("Dravon5ValueCritical/Szoba A/1/1"),
        QStringLiteral("Dravon5ValueWarning/Szoba A/1/2"),
        QStringLiteral("Dravon5ValueWarning/Szoba-B/1/1"),
    };
    QSet<QString> firing;
    QJsonArray alerts;
    const QString alertsUrl = QStringLiteral("http://127.0.0.1:%1/api/v1/alerts").arg(prometheusPort);
    const bool fired = QTest::qWaitFor(
        [&] {
            const std::optional<QByteArray> body = get(alertsUrl);
            if (!body)
                return false;
            alerts = QJsonDocument::fromJson(*body).object().value("data").toObject().value("alerts").toArray();
            firing.clear();
            for (const QJsonValue& alert : alerts) {
                if (alert.toObject().value("state").toString() == "firing")
                    firing.insert(AlertKey(alert.toObject().value("labels").toObject()));
            }
            return firing.contains(expected);
        },
        60000);
    ASSERT_TRUE(fired) << "firing: " << QStringList(firing.values()).join(", ").toStdString() << "\n"
                       << QJsonDocument(alerts).toJson().toStdString() << prometheus.process.readAll().toStdString();

    // Nothing else: the critical sensor raises no warning beside it, and
    // neither monitor's rules judge the other's readings.
    EXPECT_EQ(firing, expected);
    for (const QJsonValue& value : alerts) {
        const QJsonObject alert = value.toObject();
        const QJsonObject labels = alert.value("labels").toObject();
        if (alert.value("state").toString() != "firing")
            continue;
        SCOPED_TRACE(AlertKey(labels).toStdString());
        const bool critical = labels.value("alertname").toString() == "Dravon5ValueCritical";
        EXPECT_EQ(labels.value("severity").toString(), critical ? "critical" : "warning");
        EXPECT_EQ(labels.value("name").toString(), QString::fromUtf8("Szerverterem \"A\""));
        EXPECT_EQ(labels.value("host").toString(), "127.0.0.1");
        EXPECT_EQ(labels.value("sensor_name").toString(),
                  labels.value("sensor").toString() == "1" ? QString::fromUtf8("Szekrény") : QString::fromUtf8("Kültér"));
        EXPECT_EQ(labels.value("instance").toString(),
                  QStringLiteral("127.0.0.1:%1").arg(labels.value("monitor").toString() == "Szoba A" ? a.port : b.port));
        if (AlertKey(labels) == "Dravon5ValueCritical/Szoba A/1/1") {
            EXPECT_EQ(alert.value("annotations").toObject().value("summary").toString(),
                      QString::fromUtf8("Kritikus: Szerverterem \"A\" (1. eszköz) 1. szenzora (Szekrény) a felső "
                                        "riasztási határon túl: 23.5 °C"));
        }
    }

    // The monitors raised the same alarms themselves: their own alarm states
    // as Prometheus scraped them.
    QUrl query(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(prometheusPort));
    query.setQuery(QUrlQuery{{QStringLiteral("query"), QStringLiteral("dravon5_alarm_active == 1")}});
    const std::optional<QByteArray> body = get(query.toString());
    ASSERT_TRUE(body.has_value());
    QSet<QString> raised;
    for (const QJsonValue& sample :
         QJsonDocument::fromJson(*body).object().value("data").toObject().value("result").toArray()) {
        const QJsonObject labels = sample.toObject().value("metric").toObject();
        raised.insert(QStringLiteral("Dravon5Value%1/%2/%3/%4")
                          .arg(labels.value("level").toString() == "critical" ? "Critical" : "Warning",
                               labels.value("monitor").toString(), labels.value("device").toString(),
                               labels.value("sensor").toString()));
    }
    // The monitor keeps the warning range's state under a critical alarm;
    // what it shows is the worse of the two, as the rules do.
    raised.remove(QStringLiteral("Dravon5ValueWarning/Szoba A/1/1"));
    EXPECT_EQ(raised, expected);

    // The page's title and the alarm program tell which room it is.
    const std::optional<QByteArray> page = get(QStringLiteral("http://127.0.0.1:%1/").arg(a.port));
    ASSERT_TRUE(page.has_value());
    EXPECT_TRUE(page->contains(QStringLiteral("<title>Szoba A – Dravon5 checker</title>").toUtf8()));
    QFile told(alarmProgram + ".out");
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.exists() && told.size() > 0; }, 10000));
    ASSERT_TRUE(told.open(QIODevice::ReadOnly));
    const QByteArray firstLine = told.readLine();
    EXPECT_TRUE(firstLine.startsWith("Szoba A|[Szoba A] ")) << firstLine.toStdString();
}

TEST(PrometheusRulesRun, AFolderWithoutLimitsGetsNoRulesButAReason)
{
    Room room;
    ASSERT_TRUE(room.SetUp(161, {}, {}));
    ASSERT_TRUE(QFile::remove(room.dir.filePath("riasztas.ini")));
    const Finished run = RunToEnd(QStringLiteral(DRAVON_SERVICE_BINARY),
                                  {QStringLiteral("--prometheus-rules"), QStringLiteral("--dir"), room.dir.path()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(run.err, QStringLiteral("A munkakönyvtárban nincs riasztas.ini (%1/riasztas.ini): nincs miből "
                                      "szabályokat írni.\n")
                           .arg(room.dir.path())
                           .toUtf8());
}

}  // namespace
