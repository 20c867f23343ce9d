// Notifications sent through real servers on 127.0.0.1: what each outcome
// of a channel tells (delivered, retried, finally failed and why), the mail
// as it arrives (headers, RFC 2047 subject, UTF-8 body), the webhook forms as
// a receiver gets them, and a full queue that says what it dropped.
#include "alarm/notification_channel.h"
#include "tests/support/polled_turn.h"
#include "alarm/notification_text.h"
#include "alarm/notifier.h"
#include "alarm/alarm_tracker.h"
#include "tests/alarm/notification_servers.h"
#include "support/print_to.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Points channels at servers on the loopback address, sends through a real Notifier, and compares
// what its signals tell with what the servers stored. CriticalCrossing makes the alarm,
// AlarmNotification words it, and SendAndWait runs the event loop until the channel is done.
// HeaderNames, Header, DecodedWords and Body then take the stored mail apart. The tests share one
// certificate, which the servers present and the channels trust as their CA. A null pointer here
// means the tools are missing, and SetUp then skips the test before Webhook or a server helper can
// dereference it.
const TestCertificate* certificate = nullptr;

class NotificationDelivery : public ::testing::Test {
protected:
    // Asks for the tools and runs openssl once for the suite, since both start outside processes.
    // With no tools the pointer stays null, which SetUp takes as the sign to skip.
    static void SetUpTestSuite()
    {
        if (HasNotificationServers())
            certificate = new TestCertificate;
    }
    static void TearDownTestSuite()
    {
        // Deleting null is harmless after a skipped suite. The reset keeps a repeated run in the
        // same process from seeing a dangling pointer.
        delete certificate;
        certificate = nullptr;
    }
    void SetUp() override
    {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies use
        // the certificate without checking it.
        if (!certificate)
            GTEST_SKIP() << "needs openssl and python3-aiosmtpd (scripts/install-deps.sh installs them)";
        ASSERT_TRUE(certificate->ok());
    }
};

// With trusted false the CA file stays unset and nothing else changes, so the self-signed
// certificate of the test server cannot be verified. That one difference produces the "unknown CA"
// outcome.
NotificationChannel Mail(quint16 port, const QByteArray& password, bool trusted = true)
{
    NotificationChannel channel;
    channel.kind = NotificationChannel::Kind::Mail;
    channel.name = QStringLiteral("email");
    channel.server = QStringLiteral("127.0.0.1:%1").arg(port);
    channel.mail.server = QStringLiteral("127.0.0.1");
    channel.mail.port = port;
    channel.mail.security = MailSecurity::StartTls;
    channel.mail.user = QStringLiteral("dravon");
    channel.password = password;
    channel.mail.from = QStringLiteral("dravon5@example.com");
    // Two separate lists: the mail test expects a critical alarm in both mailboxes, so each list
    // needs an address of its own.
    channel.mail.to = {QStringLiteral("gepterem@example.com")};
    channel.mail.criticalTo = {QStringLiteral("ugyelet@example.com")};
    if (trusted)
        channel.mail.caFile = certificate->cert();
    return channel;
}

// The default path ends in a token that the outcome test searches for in the told causes. The test
// of the forms passes a path of its own, whose last part ntfy takes as the topic.
NotificationChannel Webhook(quint16 port, WebhookForm form = WebhookForm::Json, const QByteArray& path = "/hooks/T0K3N")
{
    NotificationChannel channel;
    channel.kind = NotificationChannel::Kind::Webhook;
    channel.name = QStringLiteral("webhook");
    // Host and port without the path, so this text can be shown without giving away the token in
    // the URL.
    channel.server = QStringLiteral("127.0.0.1:%1").arg(port);
    channel.url = "https://127.0.0.1:" + QByteArray::number(port) + path;
    channel.webhook.form = form;
    channel.webhook.caFile = certificate->cert();
    return channel;
}

// A device whose name tries to add a header, with Hungarian letters.
const Text HostileName = "Őrház\r\nBcc: betolakodo@example.com\r\n\r\nhamis törzs ű";

// Gets its change from a real AlarmTracker instead of filling one in by hand. The reading "31" of
// sensor 1 is above the limit of 30.0, so a single turn is enough to raise the alarm.
AlarmChange CriticalCrossing()
{
    AlarmTracker tracker;
    AlarmLimit limit;
    // Devices count from 0 here but from 1 in the texts: this one is told as "1. eszköz".
    limit.device = 0;
    limit.sensor = 1;
    limit.high = 30.0;
    AlarmRules rules;
    rules.limits = {limit};
    tracker.setRules(rules);
    DeviceTurn turn;
    turn.host = "10.0.0.5";
    turn.model = "Dravon5-2";
    turn.answered = true;
    // Reading 0 is the name the device sends. Reading 1 is the value of sensor 1 and reading 3 its
    // name, which the webhook test expects back as sensor_name. Reading 2 has no limit, so it adds
    // no change.
    turn.readings[0] = HostileName;
    turn.readings[1] = "31";
    turn.readings[2] = "20";
    turn.readings[3] = "Rack elöl ű";
    turn.readings[4] = "Padló";
    turn.at = QDateTime(QDate(2026, 12, 15), QTime(10, 0));
    const std::vector<AlarmChange> changes = tracker.turn(AsPolled(turn));
    // front() on an empty vector is undefined, so a default change stands in when nothing was
    // raised. Tests that depend on the crossing assert its event first.
    return changes.empty() ? AlarmChange{} : changes.front();
}

// Lists the names in the order they arrive, up to the blank line that ends the headers. Lines
// starting with a space or tab continue the header above and are passed over, so a long subject
// counts once while an added Bcc would show as a name of its own.
QList<QByteArray> HeaderNames(const QByteArray& message)
{
    QList<QByteArray> names;
    for (const QByteArray& line : message.left(message.indexOf("\r\n\r\n")).split('\n')) {
        if (!line.startsWith(' ') && !line.startsWith('\t'))
            names << line.left(line.indexOf(':'));
    }
    return names;
}

// Returns the value of the first header with exactly this name, letter case included, or an empty
// array if there is none.
QByteArray Header(const QByteArray& message, const QByteArray& name)
{
    // Folded lines joined, as a reader of the header sees it.
    QByteArray head = message.left(message.indexOf("\r\n\r\n"));
    head.replace("\r\n ", " ");
    // Splitting at '\n' leaves a '\r' on the line, which trimmed() takes off the value.
    for (const QByteArray& line : head.split('\n')) {
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    }
    return {};
}

// Collects the bytes of the encoded words first and decodes UTF-8 once at the end, so a letter
// split between two words still comes out whole. For example "=?UTF-8?B?xZA=?=" holds the bytes C5
// 90, which are "Ő". Text outside such words is dropped, so an unencoded value gives an empty
// string.
QString DecodedWords(const QByteArray& value)
{
    static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
    QByteArray bytes;
    auto matches = word.globalMatch(QString::fromLatin1(value));
    while (matches.hasNext())
        bytes += QByteArray::fromBase64(matches.next().captured(1).toLatin1());
    return QString::fromUtf8(bytes);
}

QString Body(const QByteArray& message)
{
    // The + 4 steps over the blank line's "\r\n\r\n". By default fromBase64 skips characters
    // outside its alphabet, so the line breaks of a wrapped body need no removing.
    return QString::fromUtf8(QByteArray::fromBase64(message.mid(message.indexOf("\r\n\r\n") + 4)));
}

// Filled from three signals of the Notifier. The cause is set by a failure and stays empty after a
// delivery.
struct Told {
    int delivered = 0;
    int failed = 0;
    int retries = 0;
    QString cause;
};

// Uses a new Notifier for each call, so counts and queued notifications do not carry over from one
// channel to the next. Returns at the first final outcome, delivered or failed.
Told SendAndWait(const NotificationChannel& channel, const NotificationText& text, int timeoutMs = 1000)
{
    NotifierOptions options;
    options.attemptTimeoutMs = timeoutMs;
    // Two delays mean at most three attempts, which is where the two retries and the "3
    // próbálkozás" in the expected results come from.
    options.retryDelaysMs = {50, 50};
    Notifier notifier(options);
    Told told;
    // Connected before notify(), so an outcome told early is counted too.
    QObject::connect(&notifier, &Notifier::delivered, [&] { ++told.delivered; });
    QObject::connect(&notifier, &Notifier::failed, [&](const QString&, const QString&, const QString& cause, bool) {
        ++told.failed;
        told.cause = cause;
    });
    QObject::connect(&notifier, &Notifier::retrying, [&] { ++told.retries; });
    notifier.setChannels({channel});
    notifier.notify(text);
    // Three attempts of 1000 ms and two pauses of 50 ms take about 3.1 seconds, well inside the 30
    // allowed. This is an EXPECT because ASSERT cannot be used in a function that returns a value;
    // on a timeout the counts stay 0 and the caller's checks fail.
    EXPECT_TRUE(QTest::qWaitFor([&] { return told.delivered + told.failed > 0; }, 30000));
    return told;
}

} // namespace

// Runs a table of channels over one notification. Outcomes that a repeat cannot mend (wrong
// password, unknown CA, 404) expect no retry; passing ones (451, 429, 503, refusal, silence)
// expect one for each failed attempt but the last.
TEST_F(NotificationDelivery, EachOutcomeOfAChannelIsToldWithItsCause)
{
    const auto smtp = SmtpServer(*certificate, "dravon", "j3lszó-Ő");
    // The last argument makes this server turn away one mail for the time being, so the row
    // expects one retry and then a delivery.
    const auto smtpBusy = SmtpServer(*certificate, "dravon", "j3lszó-Ő", 1);
    const auto hook = HttpsServer(*certificate, "200");
    // Statuses are answered in turn: 429 to the first request and 200 to the second, which gives
    // exactly one retry.
    const auto hookBusy = HttpsServer(*certificate, "429,200");
    const auto hookGone = HttpsServer(*certificate, "404");
    const auto hookDown = HttpsServer(*certificate, "503");
    // Port 0 means the script did not start or printed no port. The rows below build their
    // addresses from these ports, so the test stops here.
    for (const ScriptServer* server : {smtp.get(), smtpBusy.get(), hook.get(), hookBusy.get(), hookGone.get(), hookDown.get()})
        ASSERT_NE(server->port(), 0);
    const quint16 refusing = RefusingPort();
    SilentServer silent;

    struct Row {
        const char* what;
        NotificationChannel channel;
        bool delivered;
        int retries;
        QString cause;   // a part of what the user is told
    };
    const QString passwordText = QString::fromUtf8("j3lszó-Ő");
    // The expected causes depend on the defaults in SendAndWait: "1 másodperc" is its 1000 ms
    // timeout, and "3 próbálkozás" is the first attempt plus the two retries. Changing either
    // there means changing the texts here.
    const std::vector<Row> rows = {
        {"STARTTLS and AUTH", Mail(smtp->port(), passwordText.toUtf8()), true, 0, {}},
        {"wrong password", Mail(smtp->port(), "rossz"), false, 0, QStringLiteral("nem fogadta el a felhasználónevet vagy a jelszót: 535")},
        {"certificate of an unknown CA", Mail(smtp->port(), passwordText.toUtf8(), false), false, 0,
         QStringLiteral("127.0.0.1:%1 tanúsítványa nem ellenőrizhető").arg(smtp->port())},
        {"SMTP 451 once", Mail(smtpBusy->port(), passwordText.toUtf8()), true, 1, {}},
        {"refused", Mail(refusing, "x"), false, 2, QStringLiteral("a(z) 127.0.0.1:%1 nem fogadta a kapcsolatot").arg(refusing)},
        {"never answers", Mail(silent.port(), "x"), false, 2,
         QStringLiteral("a(z) 127.0.0.1:%1 nem válaszolt 1 másodperc alatt (3 próbálkozás után feladva)").arg(silent.port())},
        {"webhook 200", Webhook(hook->port()), true, 0, {}},
        {"webhook 429 once", Webhook(hookBusy->port()), true, 1, {}},
        {"webhook 404", Webhook(hookGone->port()), false, 0, QStringLiteral("ezt válaszolta: HTTP 404 nem most")},
        {"webhook 503", Webhook(hookDown->port()), false, 2, QStringLiteral("HTTP 503")},
    };
    const NotificationText text = AlarmNotification(CriticalCrossing());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Told told = SendAndWait(row.channel, text);
        EXPECT_EQ(told.delivered, row.delivered ? 1 : 0);
        EXPECT_EQ(told.failed, row.delivered ? 0 : 1);
        EXPECT_EQ(told.retries, row.retries);
        // An empty expected cause is contained in every string, so the delivered rows pass this
        // line.
        EXPECT_TRUE(told.cause.contains(row.cause)) << told.cause.toStdString();
        // The secret is never part of what is told.
        EXPECT_FALSE(told.cause.contains(passwordText));
        // The token is in the URL of each webhook row, so the 404 and 503 rows show that a cause
        // names the server without its path.
        EXPECT_FALSE(told.cause.contains(QStringLiteral("T0K3N")));
    }
    // Three rows address this server, but the wrong password and the untrusted certificate must
    // leave no mail behind. The busy server must hold one as well: the attempt it turned away
    // stores nothing and the retry is not doubled.
    EXPECT_EQ(smtp->count("eml"), 1);
    EXPECT_EQ(smtpBusy->count("eml"), 1);
}

TEST_F(NotificationDelivery, AMailArrivesWithItsHungarianTextsIntactAndNoHeaderADeviceAdded)
{
    const auto smtp = SmtpServer(*certificate, "dravon", "titok");
    ASSERT_NE(smtp->port(), 0);
    const AlarmChange change = CriticalCrossing();
    ASSERT_EQ(change.event, AlarmEvent::High);
    // The name given as the second argument is expected in the tag of the subject and on the
    // "Figyelő:" line of the body.
    const Told told = SendAndWait(Mail(smtp->port(), "titok"), AlarmNotification(change, {QStringLiteral("Gépterem Ő")}));
    ASSERT_EQ(told.delivered, 1) << told.cause.toStdString();
    const QByteArray message = smtp->taken(1, "eml");
    ASSERT_FALSE(message.isEmpty());

    // Compares the whole list in order, so a header slipped in through the device's name fails the
    // test wherever it lands.
    EXPECT_EQ(HeaderNames(message),
              (QList<QByteArray>{"X-Envelope-From", "X-Envelope-To", "From", "To", "Subject", "Date", "Message-ID",
                                 "MIME-Version", "Content-Type", "Content-Transfer-Encoding", "Auto-Submitted",
                                 "X-Dravon5-Level"}));
    // A critical alarm goes to the critical recipients too.
    EXPECT_EQ(Header(message, "X-Envelope-To"), "gepterem@example.com,ugyelet@example.com");
    EXPECT_FALSE(message.contains("betolakodo"));   // the subject and body are encoded: not even as text
    // The '\r' left by the split counts in the size, so a line may hold 77 characters besides it.
    for (const QByteArray& line : message.split('\n'))
        EXPECT_LE(line.size(), 78) << line.toStdString();
    const QString subject = DecodedWords(Header(message, "Subject"));
    // Each '\r' and '\n' of the device's name becomes one space: "\r\n" turns into two spaces and
    // "\r\n\r\n" into four. The text is kept but can no longer end the header line.
    EXPECT_TRUE(subject.startsWith(QStringLiteral("[Dravon5 Gépterem Ő] Riasztás: túl magas érték: Őrház  Bcc: "
                                                  "betolakodo@example.com    hamis törzs ű")))
        << subject.toStdString();
    const QString body = Body(message);
    EXPECT_TRUE(body.contains(QStringLiteral("Rack elöl ű"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Őrház  Bcc: betolakodo@example.com    hamis törzs ű")));
    // The "\r\n" in the expected text pins the end of the line, so nothing may follow the level.
    EXPECT_TRUE(body.contains(QStringLiteral("Szint: kritikus\r\n")));
    EXPECT_TRUE(body.contains(QStringLiteral("Figyelő: Gépterem Ő\r\n")));
}

TEST_F(NotificationDelivery, EachWebhookFormArrivesAsItsToolReadsIt)
{
    const auto hook = HttpsServer(*certificate, "200");
    ASSERT_NE(hook->port(), 0);
    const NotificationText text = AlarmNotification(CriticalCrossing());
    const WebhookForm forms[] = {WebhookForm::Json, WebhookForm::Slack, WebhookForm::Teams, WebhookForm::Ntfy};
    // One server takes the four sends, each finished before the next begins. Its files are
    // numbered from 1, so forms[i] arrives as body i + 1.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(SendAndWait(Webhook(hook->port(), forms[i], "/riasztas-ntfy"), text).delivered, 1);
    }
    // The stored file has header lines before the JSON, which are cut off first. A body that does
    // not parse gives an empty object, and the checks below then fail.
    const auto json = [&](int n) {
        const QByteArray taken = hook->taken(n, "body");
        return QJsonDocument::fromJson(taken.mid(taken.indexOf("\r\n\r\n") + 4)).object();
    };
    const QJsonObject plain = json(1);
    EXPECT_EQ(plain.value("level").toString(), "critical");
    EXPECT_EQ(plain.value("sensor_name").toString(), QStringLiteral("Rack elöl ű"));
    EXPECT_TRUE(plain.value("text").toString().contains(QStringLiteral("Őrház")));
    EXPECT_TRUE(json(2).value("text").toString().startsWith(QStringLiteral("*[Dravon5] Riasztás: túl magas érték")));
    EXPECT_EQ(json(3).value("@type").toString(), "MessageCard");
    EXPECT_EQ(json(3).value("themeColor").toString(), "D70000");
    const QJsonObject ntfy = json(4);
    // The topic comes from the path of the URL, "/riasztas-ntfy", because ntfy takes JSON at the
    // root address with the topic inside it. The X-Path check below confirms that the request went
    // to "/".
    EXPECT_EQ(ntfy.value("topic").toString(), "riasztas-ntfy");
    EXPECT_EQ(ntfy.value("priority").toInt(), 5);
    EXPECT_TRUE(hook->taken(4, "body").startsWith("X-Path: /\r\nX-Content-Type: application/json\r\n"));
}

// Sends five notifications in a row to a server that does not answer, with room for two to wait.
// Each must end as failed or dropped, so the two counts have to add up to five.
TEST_F(NotificationDelivery, AFullQueueSaysWhatItDroppedAndNothingGoesUntold)
{
    SilentServer silent;
    NotifierOptions options;
    options.attemptTimeoutMs = 500;
    // Without delays there is a single attempt, so each notification that is sent fails after one
    // timeout of 500 ms.
    options.retryDelaysMs = {};
    options.maxWaiting = 2;
    Notifier notifier(options);
    int failed = 0;
    QStringList dropped;
    QObject::connect(&notifier, &Notifier::failed, [&] { ++failed; });
    // Keeps the subjects rather than a count, so the test can tell which ones were given up.
    QObject::connect(&notifier, &Notifier::dropped,
                     [&](const QString&, const QString& subject, const QString&) { dropped << subject; });
    notifier.setChannels({Mail(silent.port(), "x")});
    // The event loop does not run between these calls, so no timeout can free a place in the
    // queue. With one being sent and two waiting, 5 - 3 = 2 are dropped; if none has been started
    // yet it is 3, hence the "at least 2" below.
    for (int i = 1; i <= 5; ++i) {
        NotificationText text = TestNotification(QDateTime::currentDateTime());
        text.subject = QStringLiteral("%1. értesítés").arg(i);
        notifier.notify(text);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed + dropped.size() == 5; }, 20000));
    // The newest are kept: the last one is never the one dropped.
    EXPECT_GE(dropped.size(), 2);
    EXPECT_FALSE(dropped.contains(QStringLiteral("5. értesítés")));
}

// The user's name for the device and its place reach the reader, beside
// the name the device sent, in the mail and in the webhook's fields.
TEST_F(NotificationDelivery, ADevicesLocalNameAndPlaceArriveInTheMailAndTheWebhook)
{
    AlarmChange change = CriticalCrossing();
    ASSERT_EQ(change.event, AlarmEvent::High);
    // Replaces the hostile name set by CriticalCrossing with a plain one, so the expected texts
    // can be written out in full.
    change.name = "Elso";
    change.localName = QStringLiteral("Szerverterem Á");
    change.place = QStringLiteral("3. rack, fent");
    const NotificationText text = AlarmNotification(change);

    const auto smtp = SmtpServer(*certificate, "dravon", "titok");
    ASSERT_NE(smtp->port(), 0);
    const Told mailed = SendAndWait(Mail(smtp->port(), "titok"), text);
    ASSERT_EQ(mailed.delivered, 1) << mailed.cause.toStdString();
    const QByteArray message = smtp->taken(1, "eml");
    const QString subject = DecodedWords(Header(message, "Subject"));
    // The user's name leads, and what the device says of itself follows in brackets. The number
    // and the address come from CriticalCrossing: device 0 is told as 1, at host 10.0.0.5.
    EXPECT_TRUE(subject.contains(QStringLiteral("Riasztás: túl magas érték: Szerverterem Á (saját neve: Elso, "
                                                "1. eszköz, 10.0.0.5, hely: 3. rack, fent)")))
        << subject.toStdString();
    const QString body = Body(message);
    EXPECT_TRUE(body.contains(QStringLiteral("Szerverterem Á (saját neve: Elso, 1. eszköz, 10.0.0.5, hely: 3. rack, "
                                             "fent)")))
        << body.toStdString();

    const auto hook = HttpsServer(*certificate, "200");
    ASSERT_NE(hook->port(), 0);
    ASSERT_EQ(SendAndWait(Webhook(hook->port()), text).delivered, 1);
    const QByteArray taken = hook->taken(1, "body");
    const QJsonObject json = QJsonDocument::fromJson(taken.mid(taken.indexOf("\r\n\r\n") + 4)).object();
    // The webhook keeps the two names and the place in fields of their own, while the text joins
    // them for a human reader.
    EXPECT_EQ(json.value("local_name").toString(), QStringLiteral("Szerverterem Á"));
    EXPECT_EQ(json.value("place").toString(), QStringLiteral("3. rack, fent"));
    EXPECT_EQ(json.value("name").toString(), QStringLiteral("Elso"));
    EXPECT_TRUE(json.value("text").toString().contains(QStringLiteral("Szerverterem Á")));
}
