// The monitor program itself with --metrics, polling the simulated
// thermometers: its page as promtool and a real Prometheus server see it,
// and clients that must not hold up its polls.
#include "peer_state.h"
#include "promtool.h"
#include "support/sanitizers.h"
#include "support/own_process.h"
#include "support/snmp_sim.h"
#include "tests/support/test_files.h"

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
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A TCP port on 127.0.0.1 that nothing listens on right now.
quint16 FreeTcpPort()
{
    // Port 0 has the system pick an unused port. The probe's destructor closes the listener on
    // return, and only then can the program under test bind the same number.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The resident memory of process pid as Linux reports it in /proc, or -1 when the file cannot be
// opened or has no such line. Callers must tell -1 from a size: one asserts a value above zero,
// the other takes a maximum, which -1 cannot raise.
long ResidentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:    12345 kB" loses its six-character key, is trimmed to "12345 kB"
    // and split at the blank, which gives 12345.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The value of the first sample whose line starts with prefix.
std::optional<double> SampleValue(const QByteArray& page, const QByteArray& prefix)
{
    // The first match wins, so a prefix has to be specific: the blank that ends
    // "dravon5_polls_total " keeps a longer name from matching. The value is what follows the last
    // blank, since label values may hold blanks themselves.
    for (const QByteArray& line : SampleLines(page))
        if (line.startsWith(prefix))
            return line.mid(line.lastIndexOf(' ') + 1).toDouble();
    return std::nullopt;
}

// Runs the real monitor in a temporary directory that holds its settings files, against one
// simulator shared by the whole suite. A test first writes any settings of its own, then sets
// metricsPort, calls startMonitor and waits for the first poll; scrape and everything built on it
// ask the port in metricsPort.
class MetricsProgram : public ::testing::Test {
protected:
    // Runs once, before the first test. A simulator that failed to start is not reported here but
    // by SetUp, through ok(), in each test.
    static void SetUpTestSuite() { sim = new SnmpSim(QStringLiteral(METRICS_TEST_DATA_DIR)); }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test's body, so no test runs without
        // its simulator or its directory.
        ASSERT_TRUE(sim->ok()) << sim->error().toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("Adatok"));
        // One device per line, and the line's place gives the device label: this one is
        // device="1". The second field is the community, which a test below looks for on the page.
        WriteFile(dir.filePath("ip.ini"), "127.0.0.1;fix-d2;" + QByteArray::number(sim->port()) + "\r\n");
        WriteFile(dir.filePath("caption.ini"), "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n");
        WriteFile(dir.filePath("config.ini"), "1\r\n");
        network.setProxy(QNetworkProxy::NoProxy);
    }

    // A fatal failure in here ends only this helper, not the test that called it. The test then
    // stops at its own assertion on waitForPolls.
    void startMonitor(const QString& metricsAddress)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Qt's offscreen platform lets the program start on a machine without a display. The rest
        // of the environment is passed on as it is.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        monitor.process.setProcessEnvironment(environment);
        // The monitor is given no path to its settings: it finds "ip.ini" and the others in its
        // working directory.
        monitor.process.setWorkingDirectory(dir.path());
        monitor.process.setProcessChannelMode(QProcess::ForwardedChannels);
        monitor.process.start(QStringLiteral(DRAVON_CHECKER_BINARY), {QStringLiteral("--metrics"), metricsAddress});
        ASSERT_TRUE(monitor.process.waitForStarted(10000));
    }

    // The body of a GET (an HTTP error's too: Prometheus says there what
    // it did not like), or nothing when no answer came.
    std::optional<QByteArray> get(const QString& url)
    {
        // The reply belongs to this function. The wait runs the event loop, without which the
        // request would make no progress; on a timeout the destructor aborts what is still under
        // way.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return std::nullopt;
        // Qt reports an HTTP error status as an error as well. Only the status code attribute
        // tells the two apart: a 400 from Prometheus has one and its body is returned, a refused
        // connection has none and gives nothing.
        if (reply->error() != QNetworkReply::NoError
            && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return std::nullopt;
        return reply->readAll();
    }

    QByteArray scrape()
    {
        return get(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort)).value_or(QByteArray());
    }

    // -1 stands for no answer or no such sample, so a monitor that is still starting is told from
    // one that has completed 0 polls.
    double polls() { return SampleValue(scrape(), "dravon5_polls_total ").value_or(-1); }

    // Waits until the monitor has completed at least count polls.
    bool waitForPolls(double count, int ms = 30000)
    {
        // Each check is a whole scrape with a wait of its own inside this one, so an unanswered
        // request can stretch the total past ms by up to ten seconds. The counter runs from the
        // monitor's start: to wait for new polls, add to a value read before.
        return QTest::qWaitFor([&] { return polls() >= count; }, ms);
    }

    static SnmpSim* sim;
    // Members are destroyed in reverse order, so the monitor goes before the directory it works
    // in.
    QTemporaryDir dir;
    OwnProcess monitor;
    QNetworkAccessManager network;
    quint16 metricsPort = 0;
};

SnmpSim* MetricsProgram::sim = nullptr;

TEST_F(MetricsProgram, PrometheusScrapesTheTemperaturesWithTheirLabels)
{
    // Limits, so that the alarm families the dashboard draws are there.
    WriteFile(dir.filePath("riasztas.ini"), "1;1;;30;;25\r\n1;2;-10;\r\n");
    // "riasztas.ini" is written before the start, so the limits are there from the first poll on.
    metricsPort = FreeTcpPort();
    // The address-less form: the loopback address only.
    startMonitor(QStringLiteral(":%1").arg(metricsPort));
    ASSERT_TRUE(waitForPolls(1)) << "no completed poll on the page";

    const QByteArray page = scrape();
    const PromtoolVerdict verdict = CheckWithPromtool(page);
    ASSERT_TRUE(verdict.ran) << verdict.output.toStdString();
    EXPECT_EQ(verdict.exitCode, 0) << verdict.output.toStdString() << "\n" << page.toStdString();
    EXPECT_TRUE(SampleLines(page).contains(
        R"(dravon5_temperature_celsius{device="1",host="127.0.0.1",name="Szerverterem \"A\"",sensor="1",sensor_name="Szekrény"} 23.5)"))
        << page.toStdString();
    EXPECT_FALSE(page.contains("fix-d2")) << "the community must never be shown";

    // A real Prometheus server scraping the monitor every second.
    const quint16 prometheusPort = FreeTcpPort();
    // Prometheus scrapes once a minute by default, which could use up the whole 60-second wait
    // below before the first sample.
    const QString config = QStringLiteral("global:\n"
                                          "  scrape_interval: 1s\n"
                                          "  evaluation_interval: 1s\n"
                                          "scrape_configs:\n"
                                          "  - job_name: dravon5\n"
                                          "    static_configs:\n"
                                          "      - targets: ['127.0.0.1:%1']\n")
                               .arg(metricsPort);
    WriteFile(dir.filePath("prometheus.yml"), config.toUtf8());
    // A local of the test, so it is destroyed before the fixture's directory, where its
    // configuration and database lie.
    OwnProcess prometheus;
    // Both output streams are kept in one buffer, so that the message of a failed wait can print
    // them.
    prometheus.process.setProcessChannelMode(QProcess::MergedChannels);
    prometheus.process.start(QStringLiteral("prometheus"),
                             {QStringLiteral("--config.file=%1").arg(dir.filePath("prometheus.yml")),
                              QStringLiteral("--storage.tsdb.path=%1").arg(dir.filePath("tsdb")),
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort)});
    // Started does not mean serving yet. The queries below go unanswered at first, and the wait
    // simply asks again.
    ASSERT_TRUE(prometheus.process.waitForStarted(10000))
        << "prometheus could not be started (" << prometheus.process.errorString().toStdString()
        << "); scripts/install-deps.sh installs Debian's prometheus package";

    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(prometheusPort));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("query"), QStringLiteral("dravon5_temperature_celsius"));
    url.setQuery(query);
    QJsonArray result;
    const bool scraped = QTest::qWaitFor(
        [&] {
            const std::optional<QByteArray> body = get(url.toString());
            if (!body)
                return false;
            // A missing key gives an empty value at every step, so an answer of another shape ends
            // as an empty array and the wait goes on. The last answer stays in result for the
            // checks after it.
            result = QJsonDocument::fromJson(*body).object().value("data").toObject().value("result").toArray();
            return result.size() >= 2;
        },
        60000);
    ASSERT_TRUE(scraped) << "Prometheus has no temperature sample; its output:\n"
                         << prometheus.process.readAll().toStdString();

    bool sensor1 = false;
    for (const QJsonValue& sample : result) {
        const QJsonObject labels = sample.toObject().value("metric").toObject();
        // Prometheus gives a sample as a pair of time and value, the value as a string, hence the
        // comparison with "23.5" and not with a number.
        const QString value = sample.toObject().value("value").toArray().at(1).toString();
        SCOPED_TRACE(QJsonDocument(sample.toObject()).toJson(QJsonDocument::Compact).toStdString());
        // The job and instance labels are not on the monitor's page; Prometheus adds them from the
        // job's name and the target's address.
        EXPECT_EQ(labels.value("job").toString(), "dravon5");
        EXPECT_EQ(labels.value("instance").toString(), QStringLiteral("127.0.0.1:%1").arg(metricsPort));
        EXPECT_EQ(labels.value("device").toString(), "1");
        EXPECT_EQ(labels.value("host").toString(), "127.0.0.1");
        // Plain quotes here: Prometheus has undone the escaping seen in the page's own line above.
        EXPECT_EQ(labels.value("name").toString(), QString::fromUtf8("Szerverterem \"A\""));
        if (labels.value("sensor").toString() == "1") {
            sensor1 = true;
            EXPECT_EQ(labels.value("sensor_name").toString(), QString::fromUtf8("Szekrény"));
            EXPECT_EQ(value, "23.5");
        } else {
            EXPECT_EQ(labels.value("sensor").toString(), "2");
            EXPECT_EQ(labels.value("sensor_name").toString(), QString::fromUtf8("Kültér"));
            EXPECT_EQ(value, "-4.2");
        }
    }
    // The loop alone would also pass if every sample were of sensor 2.
    EXPECT_TRUE(sensor1);

    // The Grafana dashboard in contrib/ is JSON; its variables pick the
    // monitor and the devices, one row repeated per device; every series it
    // names is one the page exports; every query is one Prometheus takes,
    // and the panels for the temperatures, the limits and the device states
    // find data.
    QFile dashboardFile(QStringLiteral(DRAVON_SOURCE_DIR "/contrib/grafana-dravon5.json"));
    ASSERT_TRUE(dashboardFile.open(QIODevice::ReadOnly));
    QJsonParseError parseError;
    const QByteArray dashboardText = dashboardFile.readAll();
    const QJsonObject dashboard = QJsonDocument::fromJson(dashboardText, &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << parseError.errorString().toStdString();
    QStringList variables;
    for (const QJsonValue& variable : dashboard.value("templating").toObject().value("list").toArray())
        variables << variable.toObject().value("name").toString();
    EXPECT_TRUE(variables.contains("monitor"));
    EXPECT_TRUE(variables.contains("device"));
    bool repeatedRow = false;
    for (const QJsonValue& panel : dashboard.value("panels").toArray()) {
        if (panel.toObject().value("type").toString() == "row" && panel.toObject().value("repeat").toString() == "device")
            repeatedRow = true;
    }
    EXPECT_TRUE(repeatedRow) << "no row repeated per device";
    QSet<QString> exported;
    for (const QByteArray& line : page.split('\n')) {
        // "# TYPE dravon5_device_up gauge" splits into "#", "TYPE", the name and the type, so the
        // name is part 2.
        if (line.startsWith("# TYPE "))
            exported.insert(QString::fromUtf8(line.split(' ').value(2)));
    }
    // Runs over the raw text of the dashboard, so a series named in a title or a description has
    // to exist as well. A match ends at the first character that is no lower-case letter or
    // underscore, such as a brace.
    const QRegularExpression seriesName(QStringLiteral("dravon5_[a-z_]+"));
    for (auto match = seriesName.globalMatch(QString::fromUtf8(dashboardText)); match.hasNext();) {
        const QString name = match.next().captured();
        EXPECT_TRUE(exported.contains(name)) << name.toStdString() << " is not on the page";
    }
    int queries = 0;
    for (const QJsonValue& panel : dashboard.value("panels").toArray()) {
        for (const QJsonValue& target : panel.toObject().value("targets").toArray()) {
            // Grafana fills in its variables before it sends a query; here the test does. The
            // monitor was started without a name, and as a regular expression ".*" matches a
            // missing label too.
            const QString expr = target.toObject()
                                     .value("expr")
                                     .toString()
                                     .replace("$monitor", ".*")
                                     .replace("$device", "1");
            SCOPED_TRACE(expr.toStdString());
            QUrlQuery panelQuery;
            // Encoded by hand because QUrlQuery leaves some characters as they are, among them the
            // plus sign, which a server reads as a blank in a query.
            panelQuery.addQueryItem(QStringLiteral("query"), QString::fromUtf8(QUrl::toPercentEncoding(expr)));
            QUrl panelUrl = url;
            panelUrl.setQuery(panelQuery);
            const std::optional<QByteArray> body = get(panelUrl.toString(QUrl::FullyEncoded));
            ASSERT_TRUE(body.has_value());
            const QJsonObject answer = QJsonDocument::fromJson(*body).object();
            EXPECT_EQ(answer.value("status").toString(), "success") << body->toStdString();
            // The other queries need only be accepted; an empty result is fine for them.
            if (expr.startsWith("dravon5_temperature_celsius") || expr.startsWith("dravon5_device_up")
                || (expr.startsWith("dravon5_alarm_limit") && expr.contains("temperature"))) {
                EXPECT_FALSE(answer.value("data").toObject().value("result").toArray().isEmpty());
            }
            ++queries;
        }
    }
    // Without a lower bound, a dashboard whose queries were not found would pass with nothing
    // checked.
    EXPECT_GE(queries, 7);
}

TEST_F(MetricsProgram, TheHumidityModelsValuesAreNumberedAsTheLimitsFileNumbersThem)
{
    // Line 2: the humidity model, humidity 45.5 %, temperatures 22.1 and -1.7.
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;fix-d2;" + QByteArray::number(sim->port()) + "\r\n" +
                                          "127.0.0.1;fix-rh;" + QByteArray::number(sim->port()) + "\r\n");
    metricsPort = FreeTcpPort();
    startMonitor(QStringLiteral(":%1").arg(metricsPort));
    ASSERT_TRUE(waitForPolls(1));

    const QByteArray page = scrape();
    QList<QByteArray> values;
    for (const QByteArray& line : SampleLines(page)) {
        // The equals sign matters: sensor=" matches the sensor's number but not sensor_name=", and
        // the up and info samples of device 2 drop out.
        if (line.contains("device=\"2\"") && line.contains("sensor=\""))
            values << line;
    }
    // The humidity is sensor 1, its temperatures sensors 2 and 3; the
    // humidity shares the first temperature's name.
    const QList<QByteArray> expected = {
        R"(dravon5_temperature_celsius{device="2",host="127.0.0.1",name="Labor",sensor="2",sensor_name="Mérőasztal"} 22.1)",
        R"(dravon5_temperature_celsius{device="2",host="127.0.0.1",name="Labor",sensor="3",sensor_name="Ablak"} -1.7)",
        R"(dravon5_humidity_percent{device="2",host="127.0.0.1",name="Labor",sensor="1",sensor_name="Mérőasztal"} 45.5)",
    };
    // The order counts too: the page lists the temperature family before the humidity, so sensor 1
    // comes last.
    EXPECT_EQ(values, expected) << page.toStdString();
}

TEST_F(MetricsProgram, ClientsThatSendNothingOrAMegabyteOfHeadersDoNotHoldUpThePolls)
{
    metricsPort = FreeTcpPort();
    startMonitor(QStringLiteral("127.0.0.1:%1").arg(metricsPort));
    ASSERT_TRUE(waitForPolls(1));

    QTcpSocket silent;
    QTcpSocket flooding;
    for (QTcpSocket* socket : {&silent, &flooding}) {
        socket->connectToHost(QHostAddress::LocalHost, metricsPort);
        ASSERT_TRUE(socket->waitForConnected(5000));
    }
    // The blank line that would end the headers is never sent, so this request is never complete.
    QByteArray headers = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const QByteArray filler = "X-Filler: " + QByteArray(1000, 'b') + "\r\n";
    // Each filler line is 1012 bytes and the start 40, so 1037 lines are added, 1049484 bytes in
    // all.
    while (headers.size() < 1024 * 1024)
        headers += filler;
    flooding.write(headers);

    // The megabyte of headers is refused once the monitor's read-ahead is
    // full; the polls go on, one a second, while the silent client is
    // still connected (the monitor drops it after five seconds).
    EXPECT_TRUE(QTest::qWaitFor([&] { return EndedByServer(flooding); }, 15000));
    const double before = polls();
    // If the page gave no answer, before would be -1 and the wait below would ask for just one
    // poll, long since completed.
    ASSERT_GE(before, 1);
    // Four seconds leave room for two polls at one a second, yet stay below the five after which
    // the silent client is dropped.
    EXPECT_TRUE(waitForPolls(before + 2, 4000)) << "polls stalled: " << polls() << " after " << before;
    EXPECT_EQ(silent.state(), QAbstractSocket::ConnectedState) << "the polls went on only after the client went";

    // Then the monitor lets it go, and it is still running and serving.
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.state() == QAbstractSocket::UnconnectedState; }, 15000));
    EXPECT_EQ(monitor.process.state(), QProcess::Running);
    EXPECT_GE(polls(), before + 2);
}

// Sixteen clients, each sending two thousand requests back to back and
// reading none of the answers: the monitor drops them, grows by little, and
// polls on.
TEST_F(MetricsProgram, ClientsPipeliningWithoutReadingAreDroppedAndThePollsGoOn)
{
    metricsPort = FreeTcpPort();
    startMonitor(QStringLiteral("127.0.0.1:%1").arg(metricsPort));
    ASSERT_TRUE(waitForPolls(1));
    // Taken after a completed poll, so that what the program allocates to start and to poll once
    // does not count as growth.
    const long residentBefore = ResidentKiB(monitor.process.processId());
    ASSERT_GT(residentBefore, 0);

    QByteArray requests;
    for (int i = 0; i < 2000; ++i)
        requests += "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> attackers;
    for (int i = 0; i < 16; ++i) {
        attackers.push_back(std::make_unique<QTcpSocket>());
        // Reads a kilobyte of the answers and no more.
        attackers.back()->setReadBufferSize(1024);
        // Neither call waits: the data is buffered, and connecting and sending happen in the event
        // loop of the wait below, for all sixteen clients side by side.
        attackers.back()->connectToHost(QHostAddress::LocalHost, metricsPort);
        attackers.back()->write(requests);
    }
    long mostResident = residentBefore;
    const bool dropped = QTest::qWaitFor(
        [&] {
            // Sampled each time the wait checks its condition, so the maximum is the highest size
            // seen at those moments.
            mostResident = std::max(mostResident, ResidentKiB(monitor.process.processId()));
            return std::all_of(attackers.begin(), attackers.end(),
                               [](const auto& socket) { return EndedByServer(*socket); });
        },
        30000);
    // The monitor's five-second limit would drop them in the end anyway;
    // what matters is that it holds little and polls on meanwhile.
    EXPECT_TRUE(dropped) << "clients that do not read were kept";
    if (ResidentSizeIsMeaningful) {
        // Sizes are in KiB, so the limit is 32 MiB for all sixteen clients together.
        EXPECT_LT(mostResident - residentBefore, 32 * 1024) << "KiB more resident during the attack";
    }
    std::printf("pipelining the monitor: resident %ld -> at most %ld KiB\n", residentBefore, mostResident);

    const double before = polls();
    ASSERT_GE(before, 1);
    EXPECT_TRUE(waitForPolls(before + 2));
    EXPECT_EQ(monitor.process.state(), QProcess::Running);
}

TEST_F(MetricsProgram, AnAddressItCannotServeOnStopsItAtStartWithAMessage)
{
    // Keeps its port in use until the test ends, which the last case depends on.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    struct Case {
        QString address;
        int exitCode;
        const char* message;
    };
    // Exit code 2 goes with an address the option does not accept, a host name or port 0; 1 goes
    // with a well-formed address whose port is already in use.
    const Case cases[] = {
        {QStringLiteral("localhost:9464"), 2, "localhost:9464"},
        {QStringLiteral("127.0.0.1:0"), 2, "127.0.0.1:0"},
        {QStringLiteral("127.0.0.1:%1").arg(taken.serverPort()), 1, "--metrics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(DRAVON_CHECKER_BINARY), {QStringLiteral("--metrics"), c.address});
        // Also false if the program could not be started at all.
        ASSERT_TRUE(program.waitForFinished(15000)) << "the program kept running";
        // The exit code below means something only after a normal exit, not after a crash.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        // Readable here because this process keeps its output in its own buffers; startMonitor
        // forwards the monitor's output instead.
        EXPECT_TRUE(program.readAllStandardError().contains(c.message));
        // It ended before polling: nothing was logged.
        EXPECT_TRUE(QDir(dir.filePath("Adatok")).isEmpty());
    }
}

}  // namespace
