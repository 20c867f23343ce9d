// The desktop notifier against a bus of the test's own: the notices reach a
// notification service, and a bus or service that never answers neither
// holds up the thread that notifies nor gets more than one line said about
// it.
#include "alarm/desktop_notifier.h"
#include "tests/alarm/session_bus.h"

#include <QDBusContext>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr const char* Unavailable = "Az asztali értesítés nem küldhető";

// The notifier's messages, read back.
class MessagesFile {
public:
    MessagesFile() : file_(std::tmpfile()) {}
    ~MessagesFile()
    {
        if (file_)
            std::fclose(file_);
    }
    std::FILE* get() const { return file_; }
    QByteArray text() const
    {
        QByteArray text;
        std::fflush(file_);
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text.append(buffer, qsizetype(got));
        std::fseek(file_, 0, SEEK_END);
        return text;
    }
    int count(const char* what) const { return int(text().count(what)); }

private:
    std::FILE* file_;
};

// An environment variable for the notifiers made while it lives; nothing
// unsets it.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::optional<QString>& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), before_(qgetenv(name))
    {
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, before_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray before_;
};

struct SessionBusAddress : ScopedEnvironment {
    explicit SessionBusAddress(const std::optional<QString>& address)
        : ScopedEnvironment("DBUS_SESSION_BUS_ADDRESS", address)
    {
    }
};

// A notification service that takes every Notify call and never answers it.
class MuteNotificationServer final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    bool serve(QDBusConnection bus)
    {
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    int calls = 0;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList&,
                const QVariantMap&, int)
    {
        ++calls;
        setDelayedReply(true);
        return 0;
    }
};

AlarmChange Change(AlarmEvent event)
{
    AlarmChange change;
    change.event = event;
    change.device = 1;
    change.host = "127.0.0.1";
    change.name = "Szerver <terem>";
    change.at = QDateTime::currentDateTime();
    return change;
}

// Counts the notifier's answers.
struct Answers {
    explicit Answers(DesktopNotifier& notifier)
    {
        QObject::connect(&notifier, &DesktopNotifier::answered, [this](bool ok) { ++(ok ? taken : failed); });
    }
    int taken = 0;
    int failed = 0;
};

class NotifierOnPrivateBus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.ok()) << bus.error().toStdString(); }

    PrivateSessionBus bus;
    MessagesFile messages;
};

} // namespace

// A critical alarm and a silent device are critical, a warning normal, the
// end of a problem low.
TEST_F(NotifierOnPrivateBus, NoticesReachTheServiceWithTheirUrgency)
{
    NotificationServer server;
    ASSERT_TRUE(server.serve(bus.connect("server")));
    const SessionBusAddress address(bus.address());
    DesktopNotifier notifier(messages.get());
    Answers answers(notifier);
    // Told before the bus has answered, kept until it has.
    notifier.notify(Change(AlarmEvent::Down));
    notifier.notify(Change(AlarmEvent::Up));
    AlarmChange warning = Change(AlarmEvent::High);
    warning.severity = AlarmSeverity::Warning;
    notifier.notify(warning);
    AlarmChange critical = Change(AlarmEvent::Low);
    notifier.notify(critical);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.taken + answers.failed >= 4; }, 20000));
    EXPECT_EQ(answers.taken, 4);
    EXPECT_EQ(notifier.sent(), 4);
    ASSERT_EQ(server.notices.size(), 4u);
    const int urgencies[] = {2, 0, 1, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(server.notices[i].hints.value(QStringLiteral("urgency")).toInt(), urgencies[i]) << i;
    EXPECT_EQ(server.notices[2].summary, QStringLiteral("Figyelmeztetés: magas érték"));
    EXPECT_TRUE(server.notices[0].body.contains(QStringLiteral("Szerver &lt;terem&gt;")))
        << server.notices[0].body.toStdString();
    EXPECT_EQ(messages.text(), QByteArray());
}

TEST_F(NotifierOnPrivateBus, WithoutAServiceEveryNoticeFailsAndItIsSaidOnce)
{
    const SessionBusAddress address(bus.address());
    DesktopNotifier notifier(messages.get());
    Answers answers(notifier);
    notifier.notify(Change(AlarmEvent::Down));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.failed >= 1; }, 20000));
    // The bus answered: later notices are still tried, a service may come.
    NotificationServer server;
    ASSERT_TRUE(server.serve(bus.connect("late server")));
    notifier.notify(Change(AlarmEvent::Up));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.taken >= 1; }, 20000));
    EXPECT_EQ(answers.failed, 1);
    EXPECT_EQ(server.notices.size(), 1u);
    EXPECT_EQ(messages.count(Unavailable), 1) << messages.text().toStdString();
}

TEST_F(NotifierOnPrivateBus, AServiceThatNeverAnswersIsSaidOnceAndLeftAlone)
{
    MuteNotificationServer server;
    ASSERT_TRUE(server.serve(bus.connect("server")));
    const SessionBusAddress address(bus.address());
    DesktopNotifier notifier(messages.get());
    Answers answers(notifier);
    notifier.notify(Change(AlarmEvent::Down));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.failed >= 1; }, 4 * DesktopNotifier::AnswerMs));
    for (int i = 0; i < 5; ++i)
        notifier.notify(Change(AlarmEvent::Down));
    QTest::qWait(100);   // room for a call that should not be made
    EXPECT_EQ(answers.failed, 6) << "the later notices are dropped at once";
    EXPECT_EQ(answers.taken, 0);
    EXPECT_EQ(server.calls, 1);
    EXPECT_EQ(notifier.sent(), 1);
    EXPECT_EQ(messages.count(Unavailable), 1) << messages.text().toStdString();
}

TEST(NotifierOnSilentBus, TheCallingThreadRunsOnAndTheBusIsSaidOnce)
{
    SilentBus silent;
    ASSERT_TRUE(silent.ok());
    MessagesFile messages;
    const SessionBusAddress address(silent.address());

    // The event loop of this thread: its ticks stop if the notifier holds it.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);

    auto notifier = std::make_unique<DesktopNotifier>(messages.get());
    Answers answers(*notifier);
    notifier->notify(Change(AlarmEvent::Down));
    notifier->notify(Change(AlarmEvent::High));
    // libdbus itself gives up on a silent bus after 25 s; the notifier says
    // so well before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count(Unavailable) > 0; }, 20000)) << "ticks: " << ticks;
    const int ticksWhileConnecting = ticks;
    EXPECT_GE(ticksWhileConnecting, 20) << "the timer kept firing while the bus was silent";
    EXPECT_GE(silent.accepted(), 1) << "the notifier did reach the bus";
    EXPECT_EQ(answers.failed, 2) << "the notices told while connecting are dropped, each answered";

    notifier->notify(Change(AlarmEvent::Up));
    EXPECT_EQ(answers.failed, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= ticksWhileConnecting + 10; }, 10000));
    EXPECT_EQ(notifier->sent(), 0);
    EXPECT_EQ(messages.count(Unavailable), 1) << messages.text().toStdString();
    EXPECT_TRUE(messages.text().contains("a munkamenet-busz nem válaszol")) << messages.text().toStdString();
    // Hung up by the notifier itself, with the bus still there: Qt's D-Bus
    // thread, which closes connections, was never held by the silent bus.
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.hungUp() == silent.accepted(); }, 10000));

    // Gone while its connection is still waiting for the bus: no wait here.
    notifier.reset();
    const int ticksBefore = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= ticksBefore + 5; }, 10000));
}


TEST(NotifierWithoutBus, NoAddressAndNoUserBusIsSaidOnceAndEveryNoticeDropped)
{
    QTemporaryDir runtime;   // no "bus" socket in it
    ASSERT_TRUE(runtime.isValid());
    const SessionBusAddress address(std::nullopt);
    const ScopedEnvironment runtimeFolder("XDG_RUNTIME_DIR", runtime.path());
    MessagesFile messages;
    DesktopNotifier notifier(messages.get());
    Answers answers(notifier);
    notifier.notify(Change(AlarmEvent::Down));
    notifier.notify(Change(AlarmEvent::Up));
    EXPECT_EQ(answers.failed, 2);
    EXPECT_EQ(notifier.sent(), 0);
    EXPECT_EQ(messages.count(Unavailable), 1) << messages.text().toStdString();
}

#include "desktop_notifier_test.moc"
