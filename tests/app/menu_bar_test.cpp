// The menu bar stays in the window even on a desktop that offers a global
// menu: such a menu is served over the session bus, and a bus that never
// answers would hold the window. Tried on the real program under Xvfb, with
// a session bus of the test's own on which the test plays the desktop's
// global menu service.
#include "started_window.h"
#include "support/xvfb_server.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString RegistrarService = QStringLiteral("com.canonical.AppMenu.Registrar");

// Where a program with a global menu registers its window's menu.
class MenuRegistrar final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.AppMenu.Registrar")

public slots:
    void RegisterWindow(uint windowId, const QDBusObjectPath&) { registered << windowId; }
    void UnregisterWindow(uint) {}

public:
    QList<uint> registered;
};

// Runs a program under the test's loop (the loop answers the bus meanwhile)
// until it ends; true when it ended well within ms.
bool RunUnderLoop(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, int ms)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TEST(MenuBar, StaysInTheWindowWhereTheDesktopOffersAGlobalMenu)
{
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    const QString busDaemon = QStandardPaths::findExecutable("dbus-daemon");
    if (!XvfbServer::available() || xdotool.isEmpty() || busDaemon.isEmpty())
        GTEST_SKIP() << "Xvfb, xdotool and dbus-daemon are needed (scripts/install-deps.sh installs them)";

    QProcess bus;
    bus.start(busDaemon, {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted(5000));
    QByteArray address;
    while (!address.contains('\n') && bus.waitForReadyRead(5000))
        address += bus.readAllStandardOutput();
    address = address.trimmed();
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address";

    MenuRegistrar registrar;
    {
        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address), "menu-registrar");
        ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
        ASSERT_TRUE(connection.registerObject(QStringLiteral("/com/canonical/AppMenu/Registrar"), &registrar,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(connection.registerService(RegistrarService));
    }

    XvfbServer server;
    ASSERT_TRUE(server.start("1600x900x24")) << "Xvfb did not start";
    QTemporaryDir dir;
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;1\r\n");
    WriteFile(dir.filePath("caption.ini"), "E;1;2;3;4;5;6;7;8;9;10;11;12;A\r\n");
    WriteFile(dir.filePath("config.ini"), "30\r\n");
    QProcessEnvironment env = server.environment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(address));
    // Qt's own desktop integration, not one a desktop setting picks.
    env.remove("QT_QPA_PLATFORMTHEME");
    env.remove("XDG_CURRENT_DESKTOP");

    QProcess monitor;
    monitor.setProcessEnvironment(env);
    monitor.setWorkingDirectory(dir.path());
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.start(QStringLiteral(DRAVON_CHECKER_BINARY), {});
    ASSERT_TRUE(monitor.waitForStarted(5000));

    // The window shown, and then its countdown under way: a window with a
    // global menu registers it before it is shown.
    EXPECT_TRUE(RunUnderLoop(xdotool, {"search", "--sync", "--onlyvisible", "--name", "Dravon5"}, env, 15000))
        << "no window shown";
    EXPECT_TRUE(RunUnderLoop(xdotool, {"search", "--sync", "--onlyvisible", "--name", "checker CSV"}, env, 15000))
        << "the countdown did not start";
    QCoreApplication::processEvents();
    EXPECT_TRUE(registrar.registered.isEmpty()) << "the window's menu was handed to the global menu";

    monitor.terminate();
    if (!QTest::qWaitFor([&] { return monitor.state() == QProcess::NotRunning; }, 10000))
        monitor.kill();
    EXPECT_EQ(monitor.exitCode(), 0) << monitor.readAll().toStdString();
    QDBusConnection::disconnectFromBus("menu-registrar");
    bus.terminate();
    bus.waitForFinished(5000);
}

#include "menu_bar_test.moc"
