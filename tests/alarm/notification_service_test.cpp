// Notifications from the real program, headless, as a service runs it: a
// critical crossing reaches a real SMTP server (STARTTLS, AUTH) and an HTTPS
// chat webhook with its Hungarian texts intact, the secrets coming from a
// CREDENTIALS_DIRECTORY as the unit's LoadCredential= gives them, and never
// showing on a command line, on standard error, in the database or on the
// pages; a delivery that finally fails is a line on standard error and a
// metric; --test-alert says per channel what happened, also as the unit's
// dynamic user.
#include "tests/alarm/notification_servers.h"
#include "tests/cli/checker_process.h"
#include "tests/support/scripted_agent.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTcpSocket>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name that tries to add a header, with the letters a mail must keep.
const std::string DeviceName = "Gépterem Ő ű\r\nBcc: betolakodo@example.com";
// Long and unusual, so a search through pages, files and command lines does not hit it by chance.
// The Hungarian letters also make the AUTH exchange carry a password outside ASCII.
const QByteArray Password = "Sz3-Őr-jelszó-7741";
// Part of the webhook's URL, which makes the whole URL a secret. That is why the settings name a
// file for it instead of holding it.
const QByteArray Token = "T0K3N-9d8f7e6";

// A blocking GET that returns status line, headers and body as one array, or nothing if the
// connection is not made in 5 seconds. Callers search the whole answer, so the parts are not
// separated.
QByteArray Get(quint16 port, const QByteArray& path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // "Connection: close" makes the server end the connection after its answer, and that ends this
    // loop. Without it the last round would wait out the full 5 seconds.
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer;
}

quint16 WebPort(const QByteArray& err)
{
    static const QRegularExpression address(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/metrics"));
    return address.match(QString::fromUtf8(err)).captured(1).toUShort();
}

// Joins the bytes of the encoded words before decoding them as UTF-8, because a long subject is
// split into several words. A value without such words gives an empty string.
QString DecodedWords(const QByteArray& value)
{
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    QByteArray bytes;
    auto matches = word.globalMatch(QString::fromLatin1(value));
    while (matches.hasNext())
        bytes += QByteArray::fromBase64(matches.next().captured(1).toLatin1());
    return QString::fromUtf8(bytes);
}

// Cuts off the body and joins folded lines, so a header can be matched on one line. The '\r' at
// the end of each line stays, and the subject pattern stops at it.
QByteArray Head(const QByteArray& message)
{
    QByteArray head = message.left(message.indexOf("\r\n\r\n"));
    return head.replace("\r\n ", " ");
}

// Every process's command line on the machine.
QByteArray AllCommandLines()
{
    QByteArray all;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        // Entries that are not processes, and processes that have ended since the listing, do not
        // open and are passed over. The '\n' keeps the end of one command line from running into
        // the start of the next.
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll() + '\n';
    }
    return all;
}

// Joins the raw contents of the files, hidden ones and subfolders included, so a secret is found
// in a binary database file as well. A missing folder gives an empty array, which the caller has
// to rule out before a search means anything.
QByteArray FilesUnder(const QString& folder)
{
    QByteArray all;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        all += ReadFile(files.next());
    return all;
}

// Gives each test a certificate and a folder of its own, both removed with the fixture. The
// members are built before SetUp runs, so openssl has been tried by then; SetUp asks for the tools
// first, so a machine without them skips instead of failing on the certificate.
class NotificationService : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasNotificationServers())
            GTEST_SKIP() << "needs openssl and python3-aiosmtpd (scripts/install-deps.sh installs them)";
        ASSERT_TRUE(certificate_.ok());
        ASSERT_TRUE(dir_.isValid());
    }
    TestCertificate certificate_;
    QTemporaryDir dir_;
};

} // namespace

// Follows one alarm the whole way: a reading above its limit, the mail and the chat message, the
// metrics, the event history and the export. At each stop the outputs are gathered, and the two
// secrets are searched for in them at the end.
TEST_F(NotificationService, ACriticalCrossingArrivesByMailAndWebhookWithItsSecretsNowhereElse)
{
    // The script gets the password through its environment, not as an argument. Otherwise the
    // search of all command lines further down would find it on the test's own server.
    const auto smtp = SmtpServer(certificate_, "dravon", QString::fromUtf8(Password));
    const auto hook = HttpsServer(certificate_, "200");
    ASSERT_NE(smtp->port(), 0);
    ASSERT_NE(hook->port(), 0);
    ScriptedAgent agent(NewThermometer(2, DeviceName));   // sensor 1 reads 21.0
    const QString work = dir_.filePath("work");
    const QString credentials = dir_.filePath("credentials");
    ASSERT_TRUE(QDir().mkpath(credentials));
    PrepareWorkingFolder(work, 0, {});
    WriteFile(QDir(work).filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n");
    // Device 1, sensor 1, no lower limit and an upper one of 20. The sensor reads 21.0, so the
    // first reading is already a crossing.
    WriteFile(QDir(work).filePath("riasztas.ini"), "1;1;;20\r\n");
    // The files end in a line break, as files written by hand often do. The mail arrives only if
    // the program leaves it out of the password.
    WriteFile(QDir(credentials).filePath("smtp-jelszo"), Password + "\n");
    WriteFile(QDir(credentials).filePath("chat-url"),
              "https://127.0.0.1:" + QByteArray::number(hook->port()) + "/hooks/" + Token + "\n");
    // The secrets are named by bare file names that do not exist in the working folder, so they
    // can be found only through CREDENTIALS_DIRECTORY. Each section gets the CA file, since both
    // servers present the same self-signed certificate.
    WriteFile(QDir(work).filePath("beallitasok.ini"),
              "[email]\r\nkiszolgalo = 127.0.0.1\r\nport = " + QByteArray::number(smtp->port()) +
                  "\r\ntitkositas = starttls\r\nfelhasznalo = dravon\r\njelszo_fajl = smtp-jelszo\r\n"
                  "felado = dravon5@example.com\r\ncimzettek = gepterem@example.com\r\nca_fajl = " +
                  certificate_.cert().toUtf8() + "\r\n\r\n[webhook]\r\nurl_fajl = chat-url\r\nforma = slack\r\n"
                  "ca_fajl = " + certificate_.cert().toUtf8() + "\r\n");

    QProcessEnvironment environment = NoDisplayEnvironment();
    environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess checker;
    checker.setProcessEnvironment(environment);
    // RefusingPort serves here as a source of a free port for the program's own web server.
    checker.start(BuiltChecker, {"--headless", "--dir", work, "--web", QStringLiteral("127.0.0.1:%1").arg(RefusingPort())});
    ASSERT_TRUE(checker.waitForStarted(5000));
    const QByteArray message = smtp->taken(1, "eml");
    const QByteArray chat = hook->taken(1, "body");
    // The streamed part is evaluated only when the check fails, so a passing test takes nothing
    // away from the standard error gathered below.
    ASSERT_FALSE(message.isEmpty()) << checker.readAllStandardError().toStdString();
    ASSERT_FALSE(chat.isEmpty());

    const QByteArray head = Head(message);
    // Looks for "Bcc:" at the start of a header line, which is where it would work as a header. In
    // the text of the body the same letters are expected.
    EXPECT_FALSE(head.contains("\nBcc:"));
    static const QRegularExpression subjectLine(QStringLiteral("\nSubject: ([^\r\n]*)"));
    const QString subject = DecodedWords(subjectLine.match(QString::fromLatin1(head)).captured(1).toLatin1());
    // The line break in the device's name has become two spaces, so "Bcc:" is now just part of the
    // subject.
    EXPECT_TRUE(subject.startsWith(QStringLiteral("[Dravon5] Riasztás: túl magas érték: Gépterem Ő ű  Bcc: ")))
        << subject.toStdString();
    const QString body = QString::fromUtf8(QByteArray::fromBase64(message.mid(message.indexOf("\r\n\r\n") + 4)));
    EXPECT_TRUE(body.contains(QStringLiteral("Gépterem Ő ű  Bcc: betolakodo@example.com"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Szint: kritikus")));
    EXPECT_TRUE(QString::fromUtf8(chat).contains(QStringLiteral("Gépterem Ő ű"))) << chat.toStdString();

    QByteArray err;
    // readAllStandardError() hands over what is new and forgets it, so the pieces are added up.
    // The address may come in parts, and the full text is searched for the secrets later.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        err += checker.readAllStandardError();
        return WebPort(err) != 0;
    }, 10000));
    // /metrics tells the delivery once the notifier has told the monitor.
    QByteArray metrics;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        metrics = Get(WebPort(err), "/metrics");
        return metrics.contains("dravon5_notification_last_success_timestamp_seconds{channel=\"webhook\"}") &&
               metrics.contains("dravon5_notification_last_success_timestamp_seconds{channel=\"email\"}");
    }, 10000)) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("dravon5_notifications_failed_total{channel=\"email\"} 0"));

    // The event history: the alarm, its deliveries and an acknowledgement.
    ::kill(pid_t(checker.processId()), SIGUSR1);
    QByteArray events;
    // Polled because the acknowledgement is recorded some time after the signal is sent. Two
    // notification_sent events are expected, one for the mail and one for the webhook.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        events = Get(WebPort(err), "/api/v1/events?limit=50");
        return events.contains("\"kind\":\"acknowledged\"") && events.count("\"kind\":\"notification_sent\"") == 2;
    }, 10000)) << events.toStdString();
    EXPECT_TRUE(events.contains("\"kind\":\"alarm_raised\"")) << events.toStdString();
    EXPECT_TRUE(events.contains("\"who\":\"SIGUSR1\""));
    EXPECT_TRUE(events.contains("\"level\":\"critical\""));
    // ip.ini lists a single device, so number 7 does not exist, and the answer must say so instead
    // of giving an empty list.
    EXPECT_TRUE(Get(WebPort(err), "/api/v1/events?device=7").startsWith("HTTP/1.1 404"));
    const QByteArray pages = metrics + events + Get(WebPort(err), "/") + Get(WebPort(err), "/api/v1/devices");
    // Taken while the program still runs, since its entry in /proc goes away when it ends. The
    // pages above need the running program too.
    const QByteArray commandLines = AllCommandLines();
    checker.terminate();
    ASSERT_TRUE(checker.waitForFinished(5000));
    // Picks up what was written while stopping, so the search covers the standard error to its
    // last line. The database is read after the exit as well, when nothing is writing to it any
    // more.
    err += checker.readAllStandardError();
    const QByteArray database = FilesUnder(QDir(work).filePath("Adatok"));
    // An empty array would pass the search for secrets without having shown anything.
    ASSERT_FALSE(database.isEmpty());
    for (const QByteArray& secret : {Password, Token}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(commandLines.contains(secret));
        EXPECT_FALSE(err.contains(secret)) << err.toStdString();
        EXPECT_FALSE(pages.contains(secret));
        EXPECT_FALSE(database.contains(secret));
    }
    EXPECT_FALSE(err.contains("Az értesítés nem ment ki")) << err.toStdString();

    QProcessEnvironment hungarian = NoDisplayEnvironment();
    hungarian.insert(QStringLiteral("LC_ALL"), QStringLiteral("hu_HU.UTF-8"));
    // A second process reads the same folder after the first has ended, so the exported rows can
    // come only from what was stored on disk.
    const Finished exported = RunToEnd(BuiltChecker, {"--export-events", "--dir", work}, hungarian);
    ASSERT_TRUE(exported.ended);
    EXPECT_EQ(exported.status, 0) << exported.err.toStdString();
    const QString csv = QString::fromUtf8(exported.out);
    // The semicolons on both sides make this match whole fields: the kind of event, the device's
    // number and its address.
    EXPECT_TRUE(csv.contains(QStringLiteral(";riasztás;1;127.0.0.1;"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral(";nyugtázva;1;127.0.0.1;")));
    EXPECT_TRUE(csv.contains(QStringLiteral(";SIGUSR1;")));
    EXPECT_EQ(csv.count(QStringLiteral(";értesítés kiment;")), 2);
    EXPECT_FALSE(exported.out.contains(Password));
    EXPECT_FALSE(exported.out.contains(Token));
}

// Sets up two different final failures: a password the server rejects, which is told at once, and
// a port that refuses, which is tried three times. Each must give one closing line and raise its
// own metric by one.
TEST_F(NotificationService, AFinalFailureIsALineOnStandardErrorAndAMetric)
{
    const auto smtp = SmtpServer(certificate_, "dravon", "a-jo-jelszo");
    ASSERT_NE(smtp->port(), 0);
    const quint16 refusing = RefusingPort();
    ScriptedAgent agent(NewThermometer(2, "Szerverterem"));
    const QString work = dir_.filePath("work");
    PrepareWorkingFolder(work, 0, {});
    WriteFile(QDir(work).filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n");
    WriteFile(QDir(work).filePath("riasztas.ini"), "1;1;;20\r\n");
    // No credentials folder is set in this test, and these bare names are looked up in the working
    // folder.
    WriteFile(QDir(work).filePath("jelszo"), "rossz-jelszo\n");
    WriteFile(QDir(work).filePath("hook"), "https://127.0.0.1:" + QByteArray::number(refusing) + "/x\n");
    // The two waits of 0.1 seconds are written with a decimal comma and parted by a semicolon,
    // which gives three attempts. The webhook needs no CA file here, because the connection is
    // refused before any certificate is shown.
    WriteFile(QDir(work).filePath("beallitasok.ini"),
              "[ertesites]\nidokorlat_mp = 2\nujraprobalas_mp = 0,1; 0,1\n\n[email]\nkiszolgalo = 127.0.0.1\nport = " +
                  QByteArray::number(smtp->port()) + "\nfelhasznalo = dravon\njelszo_fajl = jelszo\n"
                  "felado = dravon5@example.com\ncimzettek = gepterem@example.com\nca_fajl = " +
                  certificate_.cert().toUtf8() + "\n\n[webhook]\nurl_fajl = hook\n");

    QProcess checker;
    checker.setProcessEnvironment(NoDisplayEnvironment());
    checker.start(BuiltChecker, {"--headless", "--dir", work, "--web", QStringLiteral("127.0.0.1:%1").arg(RefusingPort())});
    ASSERT_TRUE(checker.waitForStarted(5000));
    QByteArray err;
    // Waits for two closing lines, one per channel. Their order is left open, since the rejected
    // password may be told before the webhook has used up its retries.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        err += checker.readAllStandardError();
        return err.count("Az értesítés nem ment ki: ") >= 2;
    }, 20000)) << err.toStdString();
    const QString told = QString::fromUtf8(err);
    // Each channel, its server and its cause on one line.
    EXPECT_TRUE(told.contains(QStringLiteral("Az értesítés nem ment ki: email (127.0.0.1:%1): a(z) 127.0.0.1:%1 nem "
                                             "fogadta el a felhasználónevet vagy a jelszót: 535")
                                  .arg(smtp->port())))
        << err.toStdString();
    // A single arg() fills both places, because it replaces each occurrence of %1.
    EXPECT_TRUE(told.contains(QStringLiteral("Az értesítés nem ment ki: webhook (127.0.0.1:%1): a(z) 127.0.0.1:%1 "
                                             "nem fogadta a kapcsolatot")
                                  .arg(refusing)));
    EXPECT_TRUE(told.contains(QStringLiteral("(3 próbálkozás után feladva)")));
    // "most nem ment ki" is the line for an attempt that will be repeated. Three attempts have two
    // repeats, so the webhook gives two such lines before its closing one.
    EXPECT_EQ(err.count("Az értesítés most nem ment ki: webhook"), 2);
    const QByteArray metrics = Get(WebPort(err), "/metrics");
    // The metric counts notifications, not attempts: the webhook was tried three times and still
    // stands at 1.
    EXPECT_TRUE(metrics.contains("dravon5_notifications_failed_total{channel=\"email\"} 1")) << metrics.toStdString();
    EXPECT_TRUE(metrics.contains("dravon5_notifications_failed_total{channel=\"webhook\"} 1"));
    // The '{' limits the search to lines that carry a value, so a HELP or TYPE line with the
    // metric's name does not count as a success.
    EXPECT_FALSE(metrics.contains("dravon5_notification_last_success_timestamp_seconds{"));
    checker.terminate();
    ASSERT_TRUE(checker.waitForFinished(5000));
    EXPECT_FALSE(err.contains("rossz-jelszo"));
}

// Runs --test-alert twice as an unprivileged user. The first time the password file is the copy
// that user may read, the second time the root-only original. The first must deliver, and the
// second must explain what is in the way and how to mend it.
TEST_F(NotificationService, TestAlertReadsTheCredentialAsTheUnitsDynamicUserAndSaysWhyNot)
{
    // Changing the owner of files and switching to another uid both need root.
    if (::getuid() != 0)
        GTEST_SKIP() << "the unit's dynamic user is stood for by uid 65534, which only root can become";
    if (!QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        GTEST_SKIP() << "needs setpriv (util-linux)";
    const auto smtp = SmtpServer(certificate_, "dravon", QString::fromUtf8(Password));
    ASSERT_NE(smtp->port(), 0);
    // What systemd does for LoadCredential=: the root-only file stays as
    // it is, a copy goes to a folder only the service's user reads.
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    // The certificate lives in a temporary folder of its own, which starts out closed to other
    // users. Uid 65534 must be able to read it as the CA file, or the delivery would fail for a
    // reason this test is not about.
    ASSERT_TRUE(certificate_.shareCertificate());
    const QString secrets = dir_.filePath("etc");
    const QString credentials = dir_.filePath("credentials");
    const QString work = dir_.filePath("work");
    for (const QString& folder : {secrets, credentials, work})
        ASSERT_TRUE(QDir().mkpath(folder));
    // Mode 0700 on the folder and 0600 on the file: uid 65534 can neither enter the one nor read
    // the other.
    ASSERT_EQ(::chmod(QFile::encodeName(secrets).constData(), 0700), 0);
    WriteFile(secrets + "/smtp-jelszo", Password);
    ASSERT_EQ(::chmod(QFile::encodeName(secrets + "/smtp-jelszo").constData(), 0600), 0);
    WriteFile(credentials + "/smtp-jelszo", Password);
    ASSERT_EQ(::chmod(QFile::encodeName(credentials + "/smtp-jelszo").constData(), 0400), 0);
    // Without the change of owner, mode 0400 would still leave the copy readable by root alone.
    // The folder goes to the same uid with 0500, so the user can enter and read but not write.
    ASSERT_EQ(::chown(QFile::encodeName(credentials + "/smtp-jelszo").constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown(QFile::encodeName(credentials).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(credentials).constData(), 0500), 0);
    // The user can read the settings here but cannot create files, so --test-alert has to manage
    // without writing to its working folder.
    ASSERT_EQ(::chmod(QFile::encodeName(work).constData(), 0755), 0);
    // Writes the settings anew for each run. The path of the password file is the one thing that
    // changes, so a different result can be put down to it.
    const auto settings = [&](const QString& passwordFile) {
        WriteFile(work + "/beallitasok.ini",
                  "[email]\nkiszolgalo = 127.0.0.1\nport = " + QByteArray::number(smtp->port()) +
                      "\nfelhasznalo = dravon\njelszo_fajl = " + passwordFile.toUtf8() +
                      "\nfelado = dravon5@example.com\ncimzettek = gepterem@example.com\nca_fajl = " +
                      certificate_.cert().toUtf8() + "\n");
    };
    QProcessEnvironment environment = NoDisplayEnvironment();
    environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // setpriv takes its own options first and then the program to run in its place, so the exit
    // status checked below is the program's own. --clear-groups drops root's supplementary groups,
    // which might otherwise still open a file.
    const QStringList asUser{"--reuid=65534", "--regid=65534", "--clear-groups", BuiltChecker, "--test-alert", "--dir", work};

    // A bare name, found in the credentials folder, where the copy belongs to uid 65534.
    settings(QStringLiteral("smtp-jelszo"));
    const Finished delivered = RunToEnd(QStringLiteral("/usr/bin/setpriv"), asUser, environment, 30000);
    ASSERT_TRUE(delivered.ended);
    EXPECT_EQ(delivered.status, 0) << delivered.err.toStdString();
    // Compares the whole output, so one line for the one channel and nothing else may be printed
    // there.
    EXPECT_EQ(delivered.out, QStringLiteral("email (127.0.0.1:%1): kiment\n").arg(smtp->port()).toUtf8());
    EXPECT_FALSE(smtp->taken(1, "eml").isEmpty());

    // A full path leads past the credentials folder, straight to the file that only root may read.
    settings(secrets + "/smtp-jelszo");
    const Finished refused = RunToEnd(QStringLiteral("/usr/bin/setpriv"), asUser, environment, 30000);
    ASSERT_TRUE(refused.ended);
    EXPECT_EQ(refused.status, 1);
    // Nothing was sent, so standard output stays empty and the reason goes to standard error.
    EXPECT_EQ(refused.out, QByteArray());
    const QString why = QString::fromUtf8(refused.err);
    EXPECT_TRUE(why.contains(QStringLiteral("A(z) e-mail értesítés titka (jelszo_fajl) nem olvasható"))) << refused.err.toStdString();
    EXPECT_TRUE(why.contains(secrets + "/smtp-jelszo: Permission denied."));
    // The advice is a line ready for the unit: the credential is named after the file, and the
    // full path of the original follows the colon.
    EXPECT_TRUE(why.contains(QStringLiteral("LoadCredential=smtp-jelszo:") + secrets + "/smtp-jelszo"));
    EXPECT_FALSE(refused.err.contains(Password));
}

TEST_F(NotificationService, TestAlertWithoutChannelsSaysSoAndFails)
{
    const QString work = dir_.filePath("work");
    PrepareWorkingFolder(work, 0, {});
    // No settings with a channel were written, so there is nothing to try. That must count as a
    // failure, or a script checking the exit status would take silent alarms for working ones.
    const Finished run = RunToEnd(BuiltChecker, {"--test-alert", "--dir", work});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("Nincs beállított értesítési csatorna")) << run.err.toStdString();
}

TEST_F(NotificationService, AnUnreadableSecretIsToldAtStartNotAtTheFirstAlarm)
{
    const QString work = dir_.filePath("work");
    PrepareWorkingFolder(work, 0, {});
    // No riasztas.ini: nothing will ever raise an alarm.
    WriteFile(QDir(work).filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(RefusingPort()) + "\r\n");
    // Names a file that is not written anywhere in this test, so reading the URL is bound to fail.
    WriteFile(QDir(work).filePath("beallitasok.ini"), "[webhook]\nurl_fajl = chat-url\nforma = teams\n");
    QProcess checker;
    checker.setProcessEnvironment(NoDisplayEnvironment());
    checker.start(BuiltChecker, {"--headless", "--dir", work});
    ASSERT_TRUE(checker.waitForStarted(5000));
    QByteArray err;
    // "Teendő:" stands below the message and the path of the file, so once it has arrived those
    // are in err too.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        err += checker.readAllStandardError();
        return err.contains("Teendő:");
    }, 10000)) << err.toStdString();
    checker.terminate();
    ASSERT_TRUE(checker.waitForFinished(5000));
    // The bare name is told as a full path in the working folder, so the reader sees where the
    // program looked. The expected text stops at the colon, because the cause after it is the
    // system's own wording.
    const QString told = QString::fromUtf8(err);
    // The file, its cause and what to do, under the message.
    EXPECT_TRUE(told.contains(QStringLiteral("A(z) webhook értesítés titka (url_fajl) nem olvasható, ez a csatorna "
                                             "nem küld.\n  %1/chat-url: ")
                                  .arg(work)))
        << err.toStdString();
    // The suggested credential takes the file's name, chat-url, so the setting can stay as it is
    // once the unit provides it.
    EXPECT_TRUE(told.contains(QStringLiteral("LoadCredential=chat-url:")));
}
