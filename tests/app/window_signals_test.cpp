// The real window ended by a signal as the service is, and a session bus
// that takes connections but never answers holding nothing up.
#include "started_window.h"
#include "support/xvfb_server.h"
#include "tests/reliability/scripted_agent.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A session bus that accepts every connection and never says a word.
class SilentBus {
public:
    SilentBus()
    {
        server_.listen(dir_.filePath(QStringLiteral("bus")));
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            while (server_.nextPendingConnection())
                ++accepted_;
        });
    }
    bool ok() const { return server_.isListening(); }
    QString address() const { return QStringLiteral("unix:path=") + server_.fullServerName(); }
    int accepted() const { return accepted_; }

private:
    QTemporaryDir dir_;
    QLocalServer server_;   // keeps the sockets it accepted
    int accepted_ = 0;
};

// A working folder polling one scripted thermometer every second, with a
// limit that its first sensor passes (so the alarms, the notifier and the
// tray come into play).
void PrepareFolder(const QString& folder, quint16 port)
{
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Adatok")));
    WriteFile(folder + "/ip.ini", "127.0.0.1;public;" + QByteArray::number(port) + "\r\n");
    WriteFile(folder + "/caption.ini", "E;1;2;3;4;5;6;7;8;9;10;11;12;A\r\n");
    WriteFile(folder + "/config.ini", "1\r\n");
    WriteFile(folder + "/riasztas.ini", "1;1;;20\r\n");
}

QList<QByteArray> Records(const QString& folder)
{
    QList<QByteArray> records;
    const QDir logs(folder + "/Adatok");
    for (const QString& name : logs.entryList({QStringLiteral("*txt")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 2; i < lines.size(); ++i)
            if (!lines[i].isEmpty())
                records << lines[i];
    }
    return records;
}

bool WaitForRecords(const QString& folder, int count)
{
    return QTest::qWaitFor([&] { return Records(folder).size() >= count; }, 20000);
}

struct SignalCase {
    const char* name;
    int signal;
};

} // namespace

TEST(WindowSignals, SigtermAndSigintEndTheWindowWithStatusZeroAndWholeRecords)
{
    const SignalCase cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAgent agent(NewThermometer(2, "Ablak"));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        PrepareFolder(dir.path(), agent.port());
        QFile::remove(dir.path() + "/riasztas.ini");

        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(env);
        window.start(QStringLiteral(DRAVON_CHECKER_BINARY), {QStringLiteral("--dir"), dir.path()});
        ASSERT_TRUE(window.waitForStarted(5000));
        ASSERT_TRUE(WaitForRecords(dir.path(), 1)) << window.readAllStandardError().toStdString();

        ::kill(pid_t(window.processId()), c.signal);
        const bool ended = window.waitForFinished(5000);
        if (!ended)
            window.kill();
        ASSERT_TRUE(ended) << "the window did not end";
        EXPECT_EQ(window.exitStatus(), QProcess::NormalExit) << "ended by the signal's default action";
        EXPECT_EQ(window.exitCode(), 0);
        for (const QByteArray& record : Records(dir.path()))
            EXPECT_TRUE(record.endsWith('\r') && record.count(';') == 3) << record.toStdString();
    }
}

// Under X11 Qt's platform asks the session bus about a global menu and a
// tray; a bus that never answers must not hold the window: records come
// from the first poll on, and SIGTERM still ends it.
TEST(WindowSignals, ASilentSessionBusHoldsNothingUpUnderX11)
{
    if (!XvfbServer::Available())
        GTEST_SKIP() << "Xvfb is needed (scripts/install-deps.sh installs it)";
    XvfbServer server;
    ASSERT_TRUE(server.Start("1600x900x24")) << "Xvfb did not start";
    SilentBus bus;
    ASSERT_TRUE(bus.ok());
    ScriptedAgent agent(NewThermometer(2, "Meleg"));   // 21.0 and 22.0, above the limit of 20
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrepareFolder(dir.path(), agent.port());

    QProcessEnvironment env = server.Environment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(DRAVON_CHECKER_BINARY), {QStringLiteral("--dir"), dir.path()});
    ASSERT_TRUE(window.waitForStarted(5000));

    ASSERT_TRUE(WaitForRecords(dir.path(), 3)) << window.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.accepted() > 0; }, 10000)) << "the program reached the bus";
    // Past the notifier's own wait for the bus, polling still goes on.
    const int before = int(Records(dir.path()).size());
    ASSERT_TRUE(WaitForRecords(dir.path(), before + 7)) << window.readAllStandardError().toStdString();

    ::kill(pid_t(window.processId()), SIGTERM);
    const bool ended = window.waitForFinished(10000);
    if (!ended)
        window.kill();
    EXPECT_TRUE(ended) << "the window did not end";
    EXPECT_EQ(window.exitCode(), 0);
}
