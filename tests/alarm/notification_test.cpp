// The real program polling scripted thermometers, with a session bus of the
// test's own and a notification service that keeps every Notify call: one
// notification per crossing of a limit and per device that stops or starts
// answering, none without riasztas.ini, and a monitor that runs on without
// the service or on a bus that never answers.
#include "alarm/desktop_notifier.h"
#include "tests/alarm/session_bus.h"
#include "tests/cli/checker_process.h"
#include "tests/support/scripted_agent.h"

#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QTest>

namespace {

class RunningChecker {
public:
    RunningChecker(const QString& folder, const QString& busAddress) : folder_(folder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        // Values with a decimal point, whatever the machine's locale.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process_.setProcessEnvironment(environment);
        process_.start(BuiltChecker, {QStringLiteral("--dir"), folder});
    }
    ~RunningChecker() { stop(); }

    bool started() { return process_.waitForStarted(5000); }
    bool running() const { return process_.state() == QProcess::Running; }

    // Records in the log so far.
    int records() const { return std::max<int>(0, int(LogBytes(folder_).count("\r\n")) - 2); }
    // Runs the test's event loop (its notification service answers in it)
    // until the log holds `count` records.
    bool waitForRecords(int count, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return records() >= count || !running(); }, ms) && records() >= count;
    }

    QByteArray stop()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
        err_ += process_.readAllStandardError();
        return err_;
    }

private:
    QString folder_;
    QProcess process_;
    QByteArray err_;
};

void PrepareFolder(const QString& folder, std::initializer_list<quint16> ports, const char* limits)
{
    QByteArray devices;
    for (quint16 port : ports)
        devices += "127.0.0.1;public;" + QByteArray::number(port) + "\r\n";
    PrepareWorkingFolder(folder, 0, {});
    WriteFile(QDir(folder).filePath("ip.ini"), devices);
    if (limits)
        WriteFile(QDir(folder).filePath("riasztas.ini"), limits);
}

class Notifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ok()) << bus.error().toStdString();
        ASSERT_TRUE(dir.isValid());
    }

    PrivateSessionBus bus;
    QTemporaryDir dir;
};

} // namespace

TEST_F(Notifications, OnePerCrossingAndPerDeviceFailureAndRecovery)
{
    NotificationServer server;
    ASSERT_TRUE(server.serve(bus.connect("server")));
    ScriptedAgent hot(NewThermometer(4, "Szerver"));      // sensor 1 reads 21.0
    ScriptedAgent flaky(NewThermometer(2, "Folyoso"));
    PrepareFolder(dir.path(), {hot.port(), flaky.port()}, "1;1;;25\r\n");

    RunningChecker checker(dir.path(), bus.address());
    ASSERT_TRUE(checker.started());
    const auto pollsLater = [&](int polls) { return checker.waitForRecords(checker.records() + 2 * polls); };

    ASSERT_TRUE(pollsLater(1));
    EXPECT_EQ(server.notices.size(), 0u) << "inside its limit from the start";

    hot.setValue(NewValueOid(1), Integer(260));
    ASSERT_TRUE(pollsLater(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.notices.size() >= 1; }, 5000));
    EXPECT_EQ(server.notices.size(), 1u) << "one crossing, one notification, however long it stays out";

    hot.setValue(NewValueOid(1), Integer(248));   // inside, but not by the margin
    ASSERT_TRUE(pollsLater(2));
    EXPECT_EQ(server.notices.size(), 1u);

    hot.setValue(NewValueOid(1), Integer(244));
    ASSERT_TRUE(pollsLater(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.notices.size() >= 2; }, 5000));

    flaky.setFault(Fault::Silent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.notices.size() >= 3 || !checker.running(); }, 40000));
    ASSERT_TRUE(pollsLater(1));
    flaky.recover();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.notices.size() >= 4 || !checker.running(); }, 40000));
    // One poll more: a notice too many would have come by its end.
    ASSERT_TRUE(pollsLater(1));
    const QByteArray err = checker.stop();

    struct Expected {
        const char* summary;
        const char* bodyStart;
        int urgency;
    };
    const QString hotDevice = QStringLiteral("Szerver (1. eszköz, 127.0.0.1), 1. érzékelő (Szerver 1): ");
    const Expected expected[] = {
        {"Riasztás: túl magas érték", "26 C°", 2},
        {"Rendben: az érték ismét a határokon belül", "24.4 C°", 0},
        {"Riasztás: az eszköz nem válaszol", nullptr, 2},
        {"Rendben: az eszköz ismét válaszol", nullptr, 0},
    };
    ASSERT_EQ(server.notices.size(), std::size(expected)) << err.toStdString();
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const NotificationServer::Notice& notice = server.notices[i];
        EXPECT_EQ(notice.appName, QStringLiteral("Dravon5 checker"));
        EXPECT_EQ(notice.summary, QString::fromUtf8(expected[i].summary));
        if (expected[i].bodyStart)
            EXPECT_TRUE(notice.body.startsWith(hotDevice + QString::fromUtf8(expected[i].bodyStart)))
                << notice.body.toStdString();
        else
            EXPECT_EQ(notice.body, QStringLiteral("Folyoso (2. eszköz, 127.0.0.1)"));
        EXPECT_EQ(notice.hints.value(QStringLiteral("urgency")).toInt(), expected[i].urgency);
    }
    // The same changes, a line each, on standard error; the community is in
    // none of them.
    EXPECT_EQ(err.count("Riasztás: "), 2) << err.toStdString();
    EXPECT_EQ(err.count("Rendben: "), 2) << err.toStdString();
    EXPECT_FALSE(err.contains("public"));
}

TEST_F(Notifications, WithoutTheLimitsFileTheProgramNeverTouchesTheBus)
{
    NotificationServer server;
    QDBusConnection own = bus.connect("server");
    ASSERT_TRUE(server.serve(own));
    ScriptedAgent hot(NewThermometer(4, "Szerver", 200));   // 41 °C and more
    PrepareFolder(dir.path(), {hot.port()}, nullptr);

    RunningChecker checker(dir.path(), bus.address());
    ASSERT_TRUE(checker.started());
    ASSERT_TRUE(checker.waitForRecords(3));
    // Only the bus itself, the test's connection and its service are there.
    const QStringList names = own.interface()->registeredServiceNames().value();
    const QByteArray err = checker.stop();
    EXPECT_EQ(server.notices.size(), 0u);
    QStringList others;
    for (const QString& name : names) {
        if (name != QStringLiteral("org.freedesktop.DBus") && name != own.baseService() &&
            name != QStringLiteral("org.freedesktop.Notifications"))
            others << name;
    }
    EXPECT_TRUE(others.isEmpty()) << others.join(' ').toStdString();
    EXPECT_FALSE(err.contains("Riasztás")) << err.toStdString();
}

TEST_F(Notifications, WithoutAServiceTheMonitorRunsOnAndSaysSoOnce)
{
    ScriptedAgent hot(NewThermometer(2, "Szerver"));
    PrepareFolder(dir.path(), {hot.port()}, "1;1;;20\r\n1;2;;20\r\n");

    RunningChecker checker(dir.path(), bus.address());
    ASSERT_TRUE(checker.started());
    ASSERT_TRUE(checker.waitForRecords(4)) << "polling goes on";
    const QByteArray err = checker.stop();
    EXPECT_EQ(err.count("Az asztali értesítés nem küldhető"), 1) << err.toStdString();
    EXPECT_EQ(err.count("Riasztás: túl magas érték"), 2) << err.toStdString();
}

TEST(NotificationsOnASilentBus, PollingGoesOnAndItIsSaidOnce)
{
    SilentBus silent;
    ASSERT_TRUE(silent.ok());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ScriptedAgent hot(NewThermometer(2, "Szerver"));
    PrepareFolder(dir.path(), {hot.port()}, "1;1;;20\r\n1;2;;20\r\n");

    RunningChecker checker(dir.path(), silent.address());
    ASSERT_TRUE(checker.started());
    // The alarms of the first poll start the notifier; the polls go on while
    // it waits for the bus and after it has given up.
    ASSERT_TRUE(checker.waitForRecords(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.accepted() > 0; }, 10000)) << "the program reached the bus";
    const int before = checker.records();
    ASSERT_TRUE(checker.waitForRecords(before + DesktopNotifier::AnswerMs / 1000 + 2)) << "polling goes on";
    const QByteArray err = checker.stop();
    EXPECT_EQ(err.count("Az asztali értesítés nem küldhető (a munkamenet-busz nem válaszol"), 1) << err.toStdString();
    EXPECT_EQ(err.count("Riasztás: túl magas érték"), 2) << err.toStdString();
}
