// The ready alarm programs, run by the alarm command as --on-alarm runs them,
// with the environment of real changes: dravon5-mail through msmtp (a real
// sendmail interface) to a real SMTP server on 127.0.0.1 whose message is
// read back, and dravon5-webhook through curl to a local HTTP receiver. The
// device's texts hold quotes, backslashes, line breaks and shell syntax,
// which must arrive as text and run nothing.
#include "alarm/alarm_command.h"
#include "tests/support/polled_turn.h"
#include "alarm/alarm_text.h"
#include "alarm/alarm_tracker.h"
#include "tests/alarm/http_receiver.h"
#include "support/print_to.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const QString Programs = QStringLiteral(DRAVON_SOURCE_DIR "/packaging/alarm-programs/");

void Write(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    // ASSERT leaves only this function, which has to return void for it; the calling test runs on
    // with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// A device whose texts try everything a shell or a header could take.
const Text HostileName = "Szerver \"A\"\\ $(touch pwned) `touch pwned2`\n\tterem; rm -rf /";

// The changes of a value crossing its warning and then its critical bound.
std::vector<AlarmChange> Crossing()
{
    // 20 lies inside, 26 passes the warning bound of 25 and 31 the critical bound of 30, so two
    // changes come back, a warning and then a critical one. The three turns share one tracker,
    // which has to remember the level reached before.
    AlarmTracker tracker;
    AlarmLimit limit{0, 1, 10.0, 30.0, 15.0, 25.0};
    tracker.setRules({{limit}});
    std::vector<AlarmChange> changes;
    for (const char* value : {"20", "26", "31"}) {
        DeviceTurn turn;
        turn.host = "10.0.0.5";
        turn.model = "Dravon5-2";
        turn.answered = true;
        turn.readings[0] = HostileName;
        turn.readings[1] = value;
        turn.readings[2] = "20";
        turn.readings[3] = "Rack el\xC3\xB6l";
        turn.readings[4] = "Padl\xC3\xB3";
        turn.at = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
        for (const AlarmChange& change : tracker.turn(AsPolled(turn)))
            changes.push_back(change);
    }
    return changes;
}

// Runs the program for each change through the alarm command, one after
// another, and waits for the last to end.
QByteArray RunFor(const QString& program, const std::vector<AlarmChange>& changes, const QString& folder)
{
    // The current folder belongs to the whole process, so it is remembered and put back before
    // returning.
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder);   // where a command that slipped through would leave its file
    std::FILE* messages = std::tmpfile();
    int ended = 0;
    {
        // The inner block destroys the command before its messages are read and the stream it was
        // given is closed.
        AlarmCommand command(program, messages);
        QObject::connect(&command, &AlarmCommand::runEnded, [&] { ++ended; });
        for (const AlarmChange& change : changes)
            command.run(change);
        // The wait runs the event loop while the programs work. It is an EXPECT since an ASSERT
        // cannot stand in a function that returns a value, and the folder must be put back after a
        // timeout as well.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended == int(changes.size()); }, 30000));
    }
    QDir::setCurrent(before);
    std::rewind(messages);
    // At most 4096 bytes are kept. The text is then cut to what was read, so a quiet run gives an
    // empty one and not a row of zero bytes.
    QByteArray text(4096, '\0');
    text.resize(qsizetype(std::fread(text.data(), 1, text.size(), messages)));
    std::fclose(messages);
    return text;
}

// Runs the program for one change directly, as the alarm command would: its
// standard error and exit status.
std::pair<QByteArray, int> RunAlone(const QString& program, const AlarmChange& change)
{
    QProcess process;
    // Starts from the test's own environment, which holds the configuration path set with qputenv,
    // and adds the variables of the change.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    AddAlarmEnvironment(environment, change);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, {});
    // The loop runs meanwhile: the test's own receivers answer in it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
    return {process.readAllStandardError(), process.exitCode()};
}

// A header's encoded words decoded.
QString Decoded(const QByteArray& header)
{
    // Reads one encoded word and gives its text in place of the whole header. A header without one
    // comes back as it is, so plain and encoded values can be compared alike.
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    QString text = QString::fromUtf8(header);
    const QRegularExpressionMatch match = word.match(text);
    return match.hasMatch() ? QString::fromUtf8(QByteArray::fromBase64(match.captured(1).toLatin1())) : text;
}

QByteArray HeaderOf(const QByteArray& message, const QByteArray& name)
{
    // The search ends at the first empty line, so text of the body cannot pass for a header.
    // Splitting at LF leaves a CR at the end, which trimmed removes. A missing header gives an
    // empty value.
    for (const QByteArray& line : message.left(message.indexOf("\r\n\r\n")).split('\n')) {
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    }
    return {};
}

class SmtpReceiver {
public:
    explicit SmtpReceiver(const QString& folder)
    {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments({QStringLiteral(DRAVON_SOURCE_DIR "/tests/alarm/data/smtp_receiver.py"), folder});
        // Errors of the script go to the test's own error output; its standard output stays apart,
        // as the port is read from there.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        // The first line the script prints is its port. The wait also ends if the process stops,
        // and a failed start or a line that is no number leaves the port at 0, which the test
        // checks.
        if (process_.waitForStarted(5000) &&
            QTest::qWaitFor([&] { return process_.canReadLine() || process_.state() != QProcess::Running; }, 20000))
            port_ = process_.readLine().trimmed().toUShort();
    }
    ~SmtpReceiver()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }

private:
    QProcess process_;
    quint16 port_ = 0;
};

bool HasAiosmtpd()
{
    // execute gives the exit status, or a negative number if Python cannot be started or crashes,
    // so only 0 means that the module is there.
    return QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}) == 0;
}

} // namespace

TEST(AlarmPrograms, TheMailProgramSendsEachChangeThroughSendmailToARealSmtpServer)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/msmtp")) || !HasAiosmtpd())
        GTEST_SKIP() << "needs msmtp and python3-aiosmtpd (scripts/install-deps.sh installs them)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString inbox = dir.filePath("inbox");
    ASSERT_TRUE(QDir().mkpath(inbox));
    SmtpReceiver server(inbox);
    ASSERT_NE(server.port(), 0);

    // msmtp as the system's sendmail, pointed at the test's server by its own
    // configuration in a home of the test's.
    const QString home = dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    // Open to its owner alone, as msmtp expects of a user's configuration. The port is known only
    // once the receiver runs, so this file is written after its start.
    Write(home + "/.msmtprc",
          "account default\nhost 127.0.0.1\nport " + QByteArray::number(server.port()) +
              "\nauth off\ntls off\nfrom dravon5@example.com\n",
          QFile::ReadOwner | QFile::WriteOwner);
    Write(dir.filePath("mail.conf"), "# a comment\r\nto = gepterem@example.com, ugyelet@example.com\r\n"
                                     "from = dravon5@example.com\r\nsendmail = /usr/bin/msmtp\r\n");
    // Both variables are set in the test's own process and so reach the programs it starts from
    // here on.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("DRAVON5_MAIL_CONFIG", QFile::encodeName(dir.filePath("mail.conf")));

    const std::vector<AlarmChange> changes = Crossing();
    ASSERT_EQ(changes.size(), 2u);
    const QByteArray messages = RunFor(Programs + "dravon5-mail", changes, dir.path());
    EXPECT_EQ(messages, QByteArray());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(inbox + "/2.eml"); }, 20000));

    const char* levels[] = {"warning", "critical"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QFile file(inbox + QStringLiteral("/%1.eml").arg(i + 1));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray message = file.readAll();
        EXPECT_EQ(HeaderOf(message, "X-Envelope-From"), "dravon5@example.com");
        EXPECT_EQ(HeaderOf(message, "X-Envelope-To"), "gepterem@example.com,ugyelet@example.com");
        EXPECT_EQ(HeaderOf(message, "To"), "gepterem@example.com, ugyelet@example.com");
        EXPECT_EQ(Decoded(HeaderOf(message, "Subject")), QStringLiteral("[Dravon5] ") + AlarmLine(changes[i]));
        EXPECT_EQ(Decoded(HeaderOf(message, "X-Dravon5-Level")), QString::fromLatin1(levels[i]));
        // The 4 skips the empty line that ends the headers. Mail lines end in CRLF and the
        // expected texts in LF, hence the replacement.
        const QString body = QString::fromUtf8(message.mid(message.indexOf("\r\n\r\n") + 4)).replace("\r\n", "\n");
        EXPECT_TRUE(body.startsWith(AlarmLine(changes[i]) + "\n\n")) << body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("DRAVON5_LEVEL: %1\n").arg(levels[i]))) << body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("DRAVON5_SENSOR_NAME: Rack elöl\n"))) << body.toStdString();
    }
    // The device's name asks for these files by relative names, and RunFor made this the current
    // folder, so a shell that ran the name would leave them here.
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned2")));

    // A configuration without recipients is said on standard error.
    Write(dir.filePath("mail.conf"), "sendmail = /usr/bin/msmtp\n");
    // The rewritten file has no "to" line; the program must name that file in its message and end
    // with status 1.
    EXPECT_EQ(RunAlone(Programs + "dravon5-mail", changes[0]),
              std::pair(QStringLiteral("dravon5-mail: a beállítófájlban (%1) nincs címzett (to = ...)\n")
                            .arg(dir.filePath("mail.conf"))
                            .toUtf8(),
                        1));
}

TEST(AlarmPrograms, TheWebhookProgramPostsEachChangeAsJson)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/curl")))
        GTEST_SKIP() << "needs curl";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    HttpReceiver receiver(200);
    ASSERT_NE(receiver.port(), 0);
    // The quote in the path checks that the address reaches curl whole. text_field names the JSON
    // field that carries the alarm line, here content.
    Write(dir.filePath("webhook.conf"),
          "url = http://127.0.0.1:" + QByteArray::number(receiver.port()) + "/hooks/titok\"kulcs\ntext_field = content\n");
    qputenv("DRAVON5_WEBHOOK_CONFIG", QFile::encodeName(dir.filePath("webhook.conf")));

    const std::vector<AlarmChange> changes = Crossing();
    const QByteArray messages = RunFor(Programs + "dravon5-webhook", changes, dir.path());
    EXPECT_EQ(messages, QByteArray());
    ASSERT_EQ(receiver.requests.size(), 2u);
    const char* levels[] = {"warning", "critical"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const HttpReceiver::Request& request = receiver.requests[std::size_t(i)];
        // Either form is accepted: the quote may arrive as it is or as %22.
        EXPECT_TRUE(request.head.startsWith("POST /hooks/titok%22kulcs HTTP/1.1\r\n") ||
                    request.head.startsWith("POST /hooks/titok\"kulcs HTTP/1.1\r\n"))
            << request.head.toStdString();
        EXPECT_TRUE(request.head.contains("\r\nContent-Type: application/json")) << request.head.toStdString();
        QJsonParseError error;
        const QJsonObject document = QJsonDocument::fromJson(request.body, &error).object();
        // A body that does not parse gives an empty object, so the test stops here instead of
        // failing on each field.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << request.body.toStdString();
        EXPECT_EQ(document.value("content").toString(), AlarmLine(changes[std::size_t(i)]));
        EXPECT_EQ(document.value("level").toString(), QString::fromLatin1(levels[i]));
        EXPECT_EQ(document.value("event").toString(), QStringLiteral("alarm"));
        EXPECT_EQ(document.value("name").toString(), QString::fromUtf8(HostileName));
        EXPECT_EQ(document.value("sensor_name").toString(), QStringLiteral("Rack elöl"));
        EXPECT_EQ(document.value("warning_high").toString(), QStringLiteral("25"));
        EXPECT_EQ(document.value("high").toString(), QStringLiteral("30"));
        // The monitor's name: this one has none.
        EXPECT_TRUE(document.contains("monitor"));
        // A missing key would read as an empty text too, hence the separate check that it is
        // there.
        EXPECT_EQ(document.value("monitor").toString(), QString());
        // With an exact count, a field added to the program's JSON fails here until this number
        // follows.
        EXPECT_EQ(document.keys().size(), 18);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned2")));

    // A receiver that fails is said on standard error.
    HttpReceiver failing(500);
    Write(dir.filePath("webhook.conf"), "url = http://127.0.0.1:" + QByteArray::number(failing.port()) + "/\n");
    const auto [failure, status] = RunAlone(Programs + "dravon5-webhook", changes[0]);
    EXPECT_TRUE(failure.contains("500")) << failure.toStdString();
    EXPECT_NE(status, 0);
    // A single request shows that the program does not try again after the failure.
    EXPECT_EQ(failing.requests.size(), 1u);
}
