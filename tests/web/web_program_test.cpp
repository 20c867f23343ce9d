// The program itself with --web, polling scripted thermometers: the page in
// a real browser, and --web-config from the command line to the wire.
#include "tests/support/scripted_agent.h"
#include "tests/support/test_files.h"
#include "web_support.h"
#include "web_exchange.h"
#include "support/own_process.h"

#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>

namespace {

// Written into ip.ini for every device and handed to the browser check as its last argument, so
// both have to use this one constant.
const QByteArray Community = "titkos-kozosseg-7391";
// A name that tries to run, to close an attribute and to turn the text around.
const std::string HostileName = "<script>window.hacked=1</script>\"'&\xE2\x80\xAE<img src=x onerror=window.hacked=2>";

// Port 0 lets the system choose a free port. The probe closes when it goes out of scope, which
// frees the port for the program started later.
quint16 FreeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Whether something accepts connections on the port: the program has
// started listening (a browser started before that is refused).
bool Listening(quint16 port)
{
    // The short wait suits repeated calls from qWaitFor. The connection carries no request and is
    // dropped on return.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// A data directory, three scripted thermometers and the program that polls them. SetUp only writes
// the files; each test calls start itself, so it can add or replace files first. The same port and
// directory serve every start within a test, which is what the restart tests build on.
class WebProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("Adatok"));
        // The order of the agents numbers the devices: 1 is the thermometer, 2 the hostile one, 3
        // the silent one. All share the loopback address and differ by port. Alarm ids, API paths
        // and limit lines in the tests count on this order.
        QByteArray lines;
        for (const ScriptedAgent* agent : {&thermometer, &hostile, &silent})
            lines += "127.0.0.1;" + Community + ";" + QByteArray::number(agent->port()) + "\r\n";
        WriteFile(dir.filePath("ip.ini"), lines);
        WriteFile(dir.filePath("caption.ini"),
                  "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n");
        // A short polling period, so a test that waits for the next poll waits seconds.
        WriteFile(dir.filePath("config.ini"), "2\r\n");
        // The first device's second value (22.0) is above its bound.
        WriteFile(dir.filePath("riasztas.ini"), "1;2;0;21.5\r\n");
        silent.setFault(Fault::Silent);
        port = FreeTcpPort();
    }

    // Can be called again once the earlier process has ended. Its ASSERT leaves only this helper,
    // so a failed start shows up again in the test's first wait.
    void start(const QStringList& extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        monitor.process.setProcessEnvironment(environment);
        // Relative names such as web.yml are looked up from here, next to the ini files.
        monitor.process.setWorkingDirectory(dir.path());
        monitor.process.start(QStringLiteral(DRAVON_CHECKER_BINARY),
                              QStringList{QStringLiteral("--headless"), QStringLiteral("--web"),
                                          QStringLiteral("127.0.0.1:%1").arg(port)}
                                  + extra);
        // This says the process exists, not that it serves: tests still have to wait until the
        // port accepts connections or a request is answered.
        ASSERT_TRUE(monitor.process.waitForStarted(10000));
    }

    ScriptedAgent thermometer{NewThermometer(4, "Szerverterem")};
    ScriptedAgent hostile{NewThermometer(2, HostileName)};
    ScriptedAgent silent{NewThermometer(2, "Csendes")};
    // Members are destroyed in reverse order, so the process object goes before the directory it
    // works in, and the agents it polls go last. Keep this order when adding members.
    QTemporaryDir dir;
    OwnProcess monitor;
    quint16 port = 0;
};

// Checks the files first and then that Python can import selenium, which only running it can tell.
// The reason is filled in only when the answer is false, and the tests then skip instead of
// failing.
bool BrowserAvailable(QString* why)
{
    for (const char* file : {"/usr/bin/chromium", "/usr/bin/chromedriver", "/usr/bin/python3"}) {
        if (!QFile::exists(QString::fromLatin1(file))) {
            *why = QStringLiteral("%1 is missing: run scripts/install-deps.sh").arg(QString::fromLatin1(file));
            return false;
        }
    }
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import selenium")});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        *why = QStringLiteral("python3-selenium is missing: run scripts/install-deps.sh");
        return false;
    }
    return true;
}

TEST_F(WebProgram, ThePageInABrowserShowsTheDevicesSafelyAndFollowsThePolls)
{
    QString why;
    if (!BrowserAvailable(&why))
        GTEST_SKIP() << why.toStdString();
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listening(port); }, 30000)) << "the page was never served";

    QProcess browser;
    // Kept apart so that the READY and PASS searched for below come from the script's own output;
    // what it writes as errors is printed when a check fails.
    browser.setProcessChannelMode(QProcess::SeparateChannels);
    const QString screenshot = dir.filePath(QStringLiteral("status-page.png"));
    // The script is told the name as a reader should see it: markup as plain characters, and the
    // right-to-left override as the replacement character.
    QString shownHostile = QString::fromStdString(HostileName);
    shownHostile.replace(QChar(0x202E), QChar::ReplacementCharacter);
    browser.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(BROWSER_CHECK_SCRIPT), QStringLiteral("http://127.0.0.1:%1/").arg(port), screenshot,
                   shownHostile, QString::fromLatin1(Community)});
    ASSERT_TRUE(browser.waitForStarted(10000));
    QByteArray output;
    // Reading empties the channel, so the pieces are collected in output; a word split over two
    // reads is still found. The wait also ends when the script stops early, so a failure is told
    // at once and not after 90 seconds.
    const bool ready = QTest::qWaitFor(
        [&] {
            output += browser.readAllStandardOutput();
            return output.contains("READY") || browser.state() == QProcess::NotRunning;
        },
        90000);
    // The wait succeeds on an early exit too, so READY itself is checked again.
    ASSERT_TRUE(ready && output.contains("READY"))
        << output.toStdString() << browser.readAllStandardError().toStdString();

    // A new reading, taken by the next poll: the open page must show it.
    thermometer.setValue(NewValueOid(1), Integer(555));
    // The value was changed only after READY, when the page was already open, so the script can
    // see the new one arrive. qWaitFor keeps the event loop running, which QProcess needs to
    // notice the exit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.state() == QProcess::NotRunning; }, 90000));
    output += browser.readAllStandardOutput();
    EXPECT_EQ(browser.exitCode(), 0) << output.toStdString() << browser.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains("PASS")) << output.toStdString();
    // QFile::copy does not overwrite, so an earlier picture is removed first. The phone's picture
    // takes its name from the first, "shot.png" giving "shot-phone.png"; the path given has to
    // contain ".png", or both names would be the same.
    if (qEnvironmentVariableIsSet("DRAVON_KEEP_SCREENSHOT")) {
        const QString kept = qEnvironmentVariable("DRAVON_KEEP_SCREENSHOT");
        QFile::remove(kept);
        QFile::copy(screenshot, kept);
        QFile::remove(QString(kept).replace(".png", "-phone.png"));
        QFile::copy(QString(screenshot).replace(".png", "-phone.png"), QString(kept).replace(".png", "-phone.png"));
    }
}

TEST_F(WebProgram, ThePageFitsAPhoneATabletAndWideMonitors)
{
    QString why;
    if (!BrowserAvailable(&why))
        GTEST_SKIP() << why.toStdString();
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Listening(port); }, 30000)) << "the page was never served";

    QProcess browser;
    // Merged here, because the output is read once at the end and only has to contain PASS.
    browser.setProcessChannelMode(QProcess::MergedChannels);
    // Without the variable the pictures go into the test's temporary directory and disappear with
    // it.
    const QString folder = qEnvironmentVariableIsSet("DRAVON_KEEP_SCREENSHOTS")
                               ? qEnvironmentVariable("DRAVON_KEEP_SCREENSHOTS")
                               : dir.path();
    browser.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(SCREEN_FIT_SCRIPT),
                                                       QStringLiteral("http://127.0.0.1:%1/").arg(port), folder,
                                                       QStringLiteral("3")});
    ASSERT_TRUE(browser.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.state() == QProcess::NotRunning; }, 120000));
    const QByteArray output = browser.readAll();
    EXPECT_EQ(browser.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("PASS")) << output.toStdString();
}

// One configuration file has to cover the page, the metrics, the API and the assets alike: each
// path answers with the right password over TLS and refuses without one.
TEST_F(WebProgram, AWebConfigurationPutsTlsAndAPasswordOnEveryPath)
{
    QString certFile;
    QString keyFile;
    if (!MakeCertificate(dir.path(), &certFile, &keyFile))
        GTEST_SKIP() << "openssl could not make a certificate";
    WriteFile(dir.filePath("web.yml"), "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                                       "basic_auth_users:\n  gepterem: " + BcryptHash("jelszo", 5) + "\n");
    start({QStringLiteral("--web-config"), QStringLiteral("web.yml")});

    const QSslCertificate certificate = QSslCertificate::fromPath(certFile).value(0);
    // Returns the whole answer, head and body. When the handshake fails it returns the reason as
    // text, which matches no status line and so appears as an ordinary failed check.
    auto get = [&](const QByteArray& path, const QByteArray& authorization) -> QByteArray {
        QSslSocket socket;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The test's certificate is the only one trusted and the client verifies its peer, so a
        // completed handshake also proves that the program presented the configured certificate.
        config.setCaCertificates({certificate});
        socket.setSslConfiguration(config);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(10000))
            return "no TLS: " + socket.errorString().toUtf8();
        QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
        // An empty authorization sends no header at all, which is a different case from a wrong
        // password.
        if (!authorization.isEmpty())
            request += "Authorization: Basic " + authorization.toBase64() + "\r\n";
        socket.write(request + "\r\n");
        QByteArray answer;
        // With "Connection: close" the server ends the connection after its answer, and that ends
        // this loop; otherwise it gives up after ten seconds without data.
        while (socket.waitForReadyRead(10000))
            answer += socket.readAll();
        return answer + socket.readAll();
    };
    // Retried through the program's start, as a failed connection simply does not contain the
    // text. Waiting for a finished poll means the paths below are asked when there is data behind
    // them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return get("/metrics", "gepterem:jelszo").contains("dravon5_polls_total 1"); },
                                30000));
    for (const QByteArray path : {"/", "/metrics", "/api/v1/devices", "/api/v1/devices/1/history",
                                  "/assets/uPlot.iife.min.js"}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(get(path, "gepterem:jelszo").startsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_TRUE(get(path, {}).startsWith("HTTP/1.1 401 Unauthorized\r\n"));
    }
    // A wrong password and an unknown user get the same status.
    for (const QByteArray path : {"/", "/metrics"}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(get(path, "gepterem:rossz").startsWith("HTTP/1.1 401 Unauthorized\r\n"));
        EXPECT_TRUE(get(path, "valaki:jelszo").startsWith("HTTP/1.1 401 Unauthorized\r\n"));
    }
    // Plain HTTP gets nothing, and the polls go on.
    const QByteArray before = get("/metrics", "gepterem:jelszo");
    // The leading newline finds the sample's own line and passes over the comment lines that name
    // the metric.
    const qsizetype at = before.indexOf("\ndravon5_polls_total ");
    ASSERT_GE(at, 0);
    // The text searched for is 21 characters long with its newline and space, so the number starts
    // at at + 21. It ends at the next newline, looked for from at + 1 so as not to find the
    // leading one again.
    const int polls = before.mid(at + 21, before.indexOf('\n', at + 1) - at - 21).toInt();
    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(plain.waitForConnected(5000));
    plain.write("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    // The result is not checked: the program may send something that is not HTTP or just close.
    // What matters is that no good answer comes back.
    plain.waitForReadyRead(1000);
    EXPECT_FALSE(plain.readAll().startsWith("HTTP/1.1 200"));
    // One more finished poll than before the plain request shows that the stray connection did not
    // stop the program.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return get("/metrics", "gepterem:jelszo").contains("dravon5_polls_total " + QByteArray::number(polls + 1)); },
        30000));
}

// Three reloads of one running program: another user, a file it must refuse, and then TLS. Each
// step waits for the message on standard error before it asks, since a signal returns before the
// program has acted on it.
TEST_F(WebProgram, SighupReadsTheWebConfigurationAgainAndABrokenOneKeepsTheLast)
{
    QString certFile;
    QString keyFile;
    if (!MakeCertificate(dir.path(), &certFile, &keyFile))
        GTEST_SKIP() << "openssl could not make a certificate";
    const QString config = dir.filePath("web.yml");
    // Starts with a password and without TLS. The certificate is made already, and the last reload
    // names it.
    WriteFile(config, "basic_auth_users:\n  gepterem: " + BcryptHash("jelszo", 5) + "\n");
    start({QStringLiteral("--web-config"), QStringLiteral("web.yml")});

    // The status line of a GET, over TLS trusting the test's certificate or
    // in plain HTTP; empty when nothing came.
    const QSslCertificate certificate = QSslCertificate::fromPath(certFile).value(0);
    auto status = [&](bool tls, const QByteArray& authorization) -> QByteArray {
        QSslSocket socket;
        if (tls) {
            QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
            trust.setCaCertificates({certificate});
            socket.setSslConfiguration(trust);
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            if (!socket.waitForEncrypted(10000))
                return {};
        } else {
            // An SSL socket connected this way speaks plain TCP, so the same request code serves
            // both modes.
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (!socket.waitForConnected(5000))
                return {};
        }
        socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Basic "
                     + authorization.toBase64() + "\r\n\r\n");
        QByteArray answer;
        // Only the status line is needed, so reading stops at the first line end.
        while (!answer.contains("\r\n") && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        return answer.left(answer.indexOf("\r\n"));
    };
    QByteArray errors;
    // Each read empties the channel, so everything told since the start is collected in errors. A
    // message that arrives in pieces is still found.
    auto told = [&](const QByteArray& text) {
        errors += monitor.process.readAllStandardError();
        return errors.contains(text);
    };
    // The process has to be running, as the signal goes to its id.
    auto hangUp = [&] { ASSERT_EQ(::kill(pid_t(monitor.process.processId()), SIGHUP), 0); };
    const QByteArray ok = "HTTP/1.1 200 OK";
    const QByteArray refused = "HTTP/1.1 401 Unauthorized";
    ASSERT_TRUE(QTest::qWaitFor([&] { return status(false, "gepterem:jelszo") == ok; }, 30000));

    // Another user: the old one is refused from the reload on.
    WriteFile(config, "basic_auth_users:\n  uj: " + BcryptHash("masik", 5) + "\n");
    hangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told("A --web-config fájl újraolvasva"); }, 10000)) << errors.toStdString();
    EXPECT_EQ(status(false, "uj:masik"), ok);
    // Both sides of the change are checked: a reload that only added users would still let the old
    // one in.
    EXPECT_EQ(status(false, "gepterem:jelszo"), refused);

    // A password in the clear is not taken: the last configuration stays.
    WriteFile(config, "basic_auth_users:\n  uj: masik\n");
    hangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told("újraolvasása nem sikerült"); }, 10000)) << errors.toStdString();
    // The same user is accepted as before the broken file, so a failed reload neither locks
    // everybody out nor opens the page.
    EXPECT_EQ(status(false, "uj:masik"), ok);
    // Looks through all the messages since the start, the refusal's reason among them.
    EXPECT_FALSE(errors.contains("masik")) << "a password is never told";

    // TLS from the next connection on; plain HTTP gets nothing.
    WriteFile(config, "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                      "basic_auth_users:\n  uj: " + BcryptHash("masik", 5) + "\n");
    // The first reload left the same message, so finding it proves nothing now. The number is
    // taken before the signal and has to grow; told is called for its reading of new output.
    const qsizetype before = errors.count("A --web-config fájl újraolvasva");
    hangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return told("") && errors.count("A --web-config fájl újraolvasva") > before; },
                                10000))
        << errors.toStdString();
    EXPECT_EQ(status(true, "uj:masik"), ok);
    EXPECT_NE(status(false, "uj:masik"), ok);
}

// Runs the program twice on the same directory and looks for points older than the second start,
// which can only come from the first run.
TEST_F(WebProgram, ARestartStillShowsTheEarlierRunsReadingsInTheHistory)
{
    auto get = [&](const QByteArray& path) -> QByteArray {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return {};
        socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(10000))
            answer += socket.readAll();
        answer += socket.readAll();
        const qsizetype body = answer.indexOf("\r\n\r\n");
        // Gives the body alone and only for a good answer. Anything else is empty and parses to an
        // empty object, so the waits below simply try again.
        return answer.startsWith("HTTP/1.1 200") && body >= 0 ? answer.sliced(body + 4) : QByteArray();
    };
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return get("/metrics").contains("dravon5_polls_total 1"); }, 30000));
    // Asked to end rather than killed, and a normal exit is required, so the readings have to be
    // kept by an orderly shutdown or before it.
    monitor.process.terminate();
    ASSERT_TRUE(monitor.process.waitForFinished(15000));
    ASSERT_EQ(monitor.process.exitStatus(), QProcess::NormalExit);

    // Asked as soon as the program serves again, before or after its own
    // first poll: the earlier run's readings are there either way.
    const double restart = double(QDateTime::currentSecsSinceEpoch());
    // Starts on the same port and data directory; only what the first run left on disk can join
    // the two.
    start();
    QJsonObject history;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            history = QJsonDocument::fromJson(get("/api/v1/devices/1/history")).object();
            return !history["series"].toArray().isEmpty();
        },
        30000));
    const QJsonArray times = history["times"].toArray();
    int earlier = 0;
    const QJsonArray values = history["series"].toArray()[0].toObject()["values"].toArray();
    // Times and values run side by side and a null is a gap. The chart's times are seconds, like
    // the moment of restart, so a point from the second run's own poll is not counted.
    for (qsizetype i = 0; i < values.size() && i < times.size(); ++i)
        if (!values[i].isNull() && times[i].toDouble() < restart)
            ++earlier;
    EXPECT_GE(earlier, 1) << QJsonDocument(history).toJson().toStdString();
}

// A command to the API over plain HTTP, answered whole.
Answer Send(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& fields = {},
            const QByteArray& body = {})
{
    // The fields are placed straight before the empty line that ends the head, so each one passed
    // in has to end with its own line break. Host carries the port, as a browser sends it, for the
    // cases that compare Origin with it.
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                         "\r\nConnection: close\r\n" + fields;
    // A POST states its length even when the body is empty, so the server need not wait for more.
    if (!body.isEmpty() || method == "POST")
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    Exchange exchange(port, request + "\r\n" + body);
    // No answer in time gives a default Answer, so the caller's check of the status or body fails
    // and the test goes on.
    return exchange.wait(15000).value_or(Answer{});
}

// The id is the device and the sensor, "1-2" for the first device's second sensor. An empty object
// means that no such alarm is in the list, which callers test with isEmpty.
QJsonObject AlarmOf(const QJsonObject& alarms, const QString& id)
{
    for (const QJsonValue& alarm : alarms["alarms"].toArray()) {
        if (alarm["id"].toString() == id)
            return alarm.toObject();
    }
    return {};
}

// The events of the last hour, newest first, as "kind|who|text".
QStringList EventLines(quint16 port, const QByteArray& fields = {})
{
    // The span reaches an hour ahead too, so an event stamped while the request is on its way is
    // not cut off.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Answer answer = Send(port, "GET", "/api/v1/events?from=" + QByteArray::number(now - 3600) + "&to=" +
                                                QByteArray::number(now + 3600),
                               fields);
    QStringList lines;
    // An event without a person keeps both bars, as in "silence_ended||text". A failed request
    // parses to no events and gives an empty list.
    for (const QJsonValue& event : QJsonDocument::fromJson(answer.body).object()["events"].toArray())
        lines << event["kind"].toString() + '|' + event["who"].toString() + '|' + event["text"].toString();
    return lines;
}

// Refused requests come first and must leave the alarm untouched; the same command with everything
// right then acknowledges it. The name recorded is the login's, since the body carries only a
// comment.
TEST_F(WebProgram, AnAlarmIsAcknowledgedFromTheApiInThePasswordsNameAndForeignRequestsAreRefused)
{
    WriteFile(dir.filePath("web.yml"), "basic_auth_users:\n  gepterem: " + BcryptHash("jelszo", 4) + "\n");
    start({QStringLiteral("--web-config"), QStringLiteral("web.yml")});
    const QByteArray auth = "Authorization: Basic " + QByteArray("gepterem:jelszo").toBase64() + "\r\n";
    const QByteArray json = "Content-Type: application/json\r\n";
    // The first device's second value is over its bound: alarm "1-2".
    QJsonObject alarms;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        alarms = QJsonDocument::fromJson(Send(port, "GET", "/api/v1/alarms", auth).body).object();
        return !AlarmOf(alarms, "1-2").isEmpty();
    }, 30000)) << QJsonDocument(alarms).toJson().toStdString();
    EXPECT_EQ(alarms["actions"].toObject()["allowed"], true);
    // The password already says who acts, so the page need not ask for a name.
    EXPECT_EQ(alarms["actions"].toObject()["askName"], false);
    EXPECT_EQ(AlarmOf(alarms, "1-2")["level"], "critical");

    const QByteArray comment = R"({"comment":"ventilátor cserélve"})";
    // Nearly every case keeps the rest of a good request and spoils one thing, so the status shows
    // which rule refused it. An Origin with the right host and the wrong port counts as foreign.
    // An alarm that is not open and an id that is none both give 404.
    const struct {
        const char* what;
        QByteArray method;
        QByteArray path;
        QByteArray fields;
        int status;
    } refused[] = {
        {"no password", "POST", "/api/v1/alarms/1-2/ack", json, 401},
        {"no content type: a form could send it", "POST", "/api/v1/alarms/1-2/ack", auth, 415},
        {"a form's content type", "POST", "/api/v1/alarms/1-2/ack",
         auth + "Content-Type: application/x-www-form-urlencoded\r\n", 415},
        {"a page of another site", "POST", "/api/v1/alarms/1-2/ack", auth + json + "Origin: https://gonosz.example\r\n",
         403},
        {"another port of this host", "POST", "/api/v1/alarms/1-2/ack",
         auth + json + "Origin: http://127.0.0.1:1\r\n", 403},
        {"an alarm that is not open", "POST", "/api/v1/alarms/1-5/ack", auth + json, 404},
        {"no such id", "POST", "/api/v1/alarms/x/ack", auth + json, 404},
        {"read with GET", "GET", "/api/v1/alarms/1-2/ack", auth, 405},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // Only a POST carries the comment; the GET is sent without a body.
        const Answer answer = Send(port, c.method, c.path, c.fields, c.method == "POST" ? comment : QByteArray());
        EXPECT_EQ(answer.status, c.status) << answer.head.toStdString() << answer.body.toStdString();
    }
    // A refusing status alone would not show that nothing happened, so the alarm is read again
    // after all the cases.
    alarms = QJsonDocument::fromJson(Send(port, "GET", "/api/v1/alarms", auth).body).object();
    EXPECT_EQ(AlarmOf(alarms, "1-2")["acknowledged"], false);

    // From the page itself: its own origin.
    const Answer done = Send(port, "POST", "/api/v1/alarms/1-2/ack",
                             auth + json + "Origin: http://127.0.0.1:" + QByteArray::number(port) + "\r\n", comment);
    ASSERT_EQ(done.status, 200) << done.body.toStdString();
    EXPECT_EQ(JsonOf(done)["who"], "gepterem");
    // The answer lists the ids it acknowledged, here just the one in the path.
    EXPECT_EQ(JsonOf(done)["acknowledged"].toArray(), QJsonArray{"1-2"});
    alarms = QJsonDocument::fromJson(Send(port, "GET", "/api/v1/alarms", auth).body).object();
    EXPECT_EQ(AlarmOf(alarms, "1-2")["acknowledged"], true);
    QStringList events;
    // The event is waited for, so it may reach the history a little after the answer to the
    // command.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        events = EventLines(port, auth);
        return events.contains(QStringLiteral("acknowledged|gepterem|ventilátor cserélve"));
    }, 20000)) << events.join('\n').toStdString();
}

// Follows one silence through two runs and a third start, then puts a two-second one in its place.
// Device 3's alarm is the control: only once it has gone out does the absence of device 1's mean
// anything.
TEST_F(WebProgram, ASilenceKeepsTheAlarmsFromGoingOutAcrossARestartAndEndsByItself)
{
    // The alarm program leaves a line for every alarm it is given: the
    // third device's, which is not silenced, shows that it runs. Every
    // device answers, so the polls come two seconds apart.
    silent.setFault(Fault::None);
    // Replaces the fixture's limits and adds one for device 3's first sensor, low enough to be
    // passed at the first poll.
    WriteFile(dir.filePath("riasztas.ini"), "1;2;0;21.5\r\n3;1;0;5\r\n");
    const QString runs = dir.filePath("futasok.txt");
    WriteFile(dir.filePath("riaszt.sh"),
              "#!/bin/sh\necho \"$DRAVON5_EVENT $DRAVON5_DEVICE $DRAVON5_SENSOR\" >> '" + runs.toUtf8() + "'\n");
    // No file yet means that the alarm program has not run, and gives an empty list. Each run
    // appends one line, such as "alarm 3 1".
    const auto ran = [&] {
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n') : QStringList{};
    };
    // A freshly written file is not executable, and the program could not start it.
    QFile::setPermissions(dir.filePath("riaszt.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList onAlarm{QStringLiteral("--on-alarm"), dir.filePath("riaszt.sh")};
    // Silenced from the command line before the service runs: taken at its start.
    QProcess command;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Fixes the name under which the command records the silence, whoever runs the tests; the last
    // check looks for it.
    environment.insert("USER", "karbantarto");
    command.setProcessEnvironment(environment);
    // The directory is given as an argument because this process, unlike the fixture's, does not
    // work in it.
    command.start(QStringLiteral(DRAVON_CHECKER_BINARY),
                  {QStringLiteral("--silence"), QStringLiteral("1"), QStringLiteral("--for"), QStringLiteral("1h"),
                   QStringLiteral("--reason"), QStringLiteral("2 óra karbantartás"), QStringLiteral("--dir"), dir.path()});
    ASSERT_TRUE(command.waitForFinished(20000));
    ASSERT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
    EXPECT_TRUE(command.readAllStandardOutput().contains("átveszi"));

    const auto silencedAlarm = [&] {
        return AlarmOf(QJsonDocument::fromJson(Send(port, "GET", "/api/v1/alarms").body).object(), "1-2");
    };
    // The file of runs outlives each process, and device 3's alarm goes out again after every
    // start, so the count to wait for is 1, then 2, and 3 at the last start.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "after a restart");
        start(onAlarm);
        // The third device's alarm, raised in the same poll as the first
        // device's, has gone out: the silenced one would have by now.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ran().count(QStringLiteral("alarm 3 1")) == run + 1; }, 30000))
            << ran().join('|').toStdString();
        // Judged and shown as ever, marked as silenced, and not sent.
        EXPECT_EQ(silencedAlarm()["silenced"], true);
        const QJsonArray silences = QJsonDocument::fromJson(Send(port, "GET", "/api/v1/silences").body)
                                        .object()["silences"].toArray();
        // Exactly one, after the restart as well: the silence is carried over and not taken a
        // second time.
        ASSERT_EQ(silences.size(), 1);
        EXPECT_EQ(silences[0]["device"], 1);
        EXPECT_EQ(silences[0]["reason"], "2 óra karbantartás");
        EXPECT_TRUE(Send(port, "GET", "/metrics").body.contains("dravon5_silence_end_timestamp_seconds{address=\""));
        // Comes after the wait for device 3's line; asked earlier it would pass without proving
        // anything.
        EXPECT_FALSE(ran().contains(QStringLiteral("alarm 1 2")));
        monitor.process.terminate();
        ASSERT_TRUE(monitor.process.waitForFinished(15000));
    }
    start(onAlarm);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran().count(QStringLiteral("alarm 3 1")) == 3; }, 30000));
    EXPECT_FALSE(ran().contains(QStringLiteral("alarm 1 2")));
    // Served on loopback without passwords: the page may act, naming who.
    const QByteArray json = "Content-Type: application/json\r\n";
    // This body has none of the seconds, reason and name that the accepted one below carries.
    EXPECT_EQ(Send(port, "POST", "/api/v1/silences", json, R"({"device":1,"duration":"2s"})").status, 400);
    // The new silence takes the place of the hour set from the command line: if that one still
    // held, device 1's alarm could not go out within the wait that follows.
    const Answer shorter = Send(port, "POST", "/api/v1/silences", json,
                                R"({"device":1,"seconds":2,"reason":"csak rövid","name":"Kovács Éva"})");
    ASSERT_EQ(shorter.status, 201) << shorter.body.toStdString();
    // It ends by itself; the alarm that still stands goes out then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran().contains(QStringLiteral("alarm 1 2")); }, 30000))
        << ran().join('|').toStdString();
    EXPECT_FALSE(silencedAlarm()["silenced"].toBool());
    // Once in all three runs: the end of the silence sends the standing alarm a single time.
    EXPECT_EQ(ran().count(QStringLiteral("alarm 1 2")), 1);
    QStringList events;
    // The person is empty here, as the silence ran out and nobody ended it.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        events = EventLines(port);
        return events.contains(QStringLiteral("silence_ended||lejárt: csak rövid"));
    }, 20000)) << events.join('\n').toStdString();
    // The alarm raised while silenced is in the history, with both silences.
    EXPECT_TRUE(events.filter(QRegularExpression("^alarm_raised\\|")).size() >= 1) << events.join('\n').toStdString();
    // Matched by its beginning, so more may follow the reason. Exactly one start shows that the
    // silence was not recorded twice.
    EXPECT_EQ(events.filter(QRegularExpression("^silence_started\\|Kovács Éva\\|csak rövid")).size(), 1)
        << events.join('\n').toStdString();
    EXPECT_EQ(events.filter(QRegularExpression("^silence_started\\|karbantarto \\(parancssor\\)\\|2 óra karbantartás")).size(),
              1)
        << events.join('\n').toStdString();
}

// Needs no devices, since the program is expected to end before it polls. waitForFinished
// therefore checks something itself: a program that went on serving would fail there after 20
// seconds.
TEST(WebProgramCommandLine, AWebConfigurationThatCannotBeUsedEndsTheProgramWithItsReason)
{
    QTemporaryDir dir;
    // A password in the clear where a bcrypt hash belongs.
    WriteFile(dir.filePath("web.yml"), "basic_auth_users:\n  gepterem: jelszo\n");
    struct Case {
        QStringList arguments;
        int status;
        QByteArray message;
    };
    // A configuration file that cannot be read or used ends with 1, a wrong command line with 2.
    // The third case names the same bad file yet gives 2, so the missing --web is what gets
    // reported. An address without a host, such as ":8080", is accepted, while the name
    // "localhost" is not.
    const Case cases[] = {
        {{"--web", ":8080", "--web-config", "web.yml"}, 1, "bcrypt"},
        {{"--web", ":8080", "--web-config", "nincs.yml"}, 1, "nem olvasható"},
        {{"--web-config", "web.yml"}, 2, "--web-config needs --web or --metrics."},
        {{"--web", ":8080", "--metrics", ":8081"}, 2, "Only one metrics address can be given."},
        {{"--web", "localhost:8080"}, 2, "Hibás --web érték"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess program;
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(DRAVON_CHECKER_BINARY), QStringList{QStringLiteral("--headless")} + c.arguments);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitCode(), c.status);
        const QByteArray error = program.readAllStandardError();
        EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
        // Checked in every case: the message has to explain the fault without quoting the line
        // that holds the password.
        EXPECT_FALSE(error.contains("jelszo\n")) << "the file's text is not repeated";
    }
}

}  // namespace
