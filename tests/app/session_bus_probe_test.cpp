// The probe of the session bus made before the window exists: a real bus
// answers it, a bus that takes the connection and stays silent does not,
// within the time allowed.
#include "app/session_bus_probe.h"

#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(SessionBusProbe, ARealBusAnswersASilentOneAndAMissingOneDoNot)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is needed (scripts/install-deps.sh installs it)";
    // The folder is declared first, so it is removed last, after the daemon's and the server's
    // sockets.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                       QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("real"))});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine() || bus.waitForReadyRead(10); }, 10000));
    // The printed address carries a guid after the path, so the first case also covers an address
    // with more than a path.
    const QByteArray realAddress = bus.readLine().trimmed();

    // No accept is needed: the kernel completes a connection to a listening socket by itself, so
    // the probe connects and then waits in vain.
    QLocalServer silent;   // keeps every connection and says nothing
    ASSERT_TRUE(silent.listen(dir.filePath(QStringLiteral("silent"))));

    // True does not always mean a reply came: the tcp address gets it because a transport the
    // probe does not try counts as answering.
    const struct {
        const char* what;
        QByteArray address;
        bool answers;
    } cases[] = {
        {"a dbus-daemon", realAddress, true},
        {"a socket that never answers", "unix:path=" + dir.filePath(QStringLiteral("silent")).toLocal8Bit(), false},
        {"no socket there", "unix:path=" + dir.filePath(QStringLiteral("none")).toLocal8Bit(), false},
        {"a transport not probed here", "tcp:host=127.0.0.1,port=1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SessionBusAnswers(c.address, 500), c.answers) << c.address.toStdString();
    }
    bus.kill();
    bus.waitForFinished(5000);
}

TEST(SessionBusProbe, ASilentBusIsKeptAwayFromTheRestOfTheProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(dir.filePath(QStringLiteral("silent"))));
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray address = "unix:path=" + dir.filePath(QStringLiteral("silent")).toLocal8Bit();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    const std::optional<QString> said = KeepSilentSessionBusAway(300);
    ASSERT_TRUE(said.has_value());
    EXPECT_TRUE(said->contains(QString::fromLocal8Bit(address))) << said->toStdString();
    EXPECT_NE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), address);
    // A different address is not enough: one of a transport not probed would count as answering,
    // as the tcp case above does.
    EXPECT_FALSE(SessionBusAnswers(qgetenv("DBUS_SESSION_BUS_ADDRESS"), 300)) << "the new address fails at once";

    // The environment belongs to the whole process, so later tests would see the change. A null
    // value means the variable was unset, an empty one that it was set to nothing.
    if (before.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", before);
}
