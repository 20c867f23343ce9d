// The real window ended by a signal as the service is, and a session bus
// that takes connections but never answers holding nothing up.
#include "started_window.h"
#include "support/xvfb_server.h"
#include "tests/support/scripted_agent.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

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
    if (!XvfbServer::available())
        GTEST_SKIP() << "Xvfb is needed (scripts/install-deps.sh installs it)";
    XvfbServer server;
    ASSERT_TRUE(server.start("1600x900x24")) << "Xvfb did not start";
    SilentBus bus;
    ASSERT_TRUE(bus.ok());
    ScriptedAgent agent(NewThermometer(2, "Meleg"));   // 21.0 and 22.0, above the limit of 20
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrepareFolder(dir.path(), agent.port());

    QProcessEnvironment env = server.environment();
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

// A box nobody answers (a logout, `systemctl stop` of a user unit) must not
// keep the window: SIGTERM ends it with status 0 behind the box, at start
// and in the middle of a run, and the records written are whole.
TEST(WindowSignals, SigtermEndsTheWindowBehindAnOpenBox)
{
    enum class Fault { IpIniMissing, LockPathAFolder, DayFileGoneLater };
    struct Case {
        const char* name;
        Fault fault;
        QByteArray message;   // the box's text, on standard error too
        int status;
    };
    const Case cases[] = {
        {"ip.ini missing at start", Fault::IpIniMissing,
         "Az ip.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem ellen\xC5\x91rizze", 0},
        // The program refuses to run there; the signal still ends it.
        {"the lock path a folder", Fault::LockPathAFolder, "z\xC3\xA1rol\xC3\xB3" "f\xC3\xA1jlja nem haszn\xC3\xA1lhat\xC3\xB3",
         1},
        {"the day's file gone while polling", Fault::DayFileGoneLater,
         "Az eredmeny f\xC3\xA1jl nem \xC3\xA9rhet\xC5\x91 el!", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAgent agent(NewThermometer(2, "Doboz"));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        PrepareFolder(dir.path(), agent.port());
        QFile::remove(dir.path() + "/riasztas.ini");
        const bool failLater = c.fault == Fault::DayFileGoneLater;
        if (c.fault == Fault::IpIniMissing)
            QFile::remove(dir.path() + "/ip.ini");
        if (c.fault == Fault::LockPathAFolder) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(".dravon5-checker.lock"));
        }

        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(env);
        window.start(QStringLiteral(DRAVON_CHECKER_BINARY), {QStringLiteral("--dir"), dir.path()});
        ASSERT_TRUE(window.waitForStarted(5000));
        QString kept;
        if (failLater) {
            ASSERT_TRUE(WaitForRecords(dir.path(), 1)) << window.readAllStandardError().toStdString();
            const QDir logs(dir.path() + "/Adatok");
            const QString today = logs.filePath(logs.entryList({QStringLiteral("*txt")}, QDir::Files).value(0));
            // The records stay reachable under a second name; a folder
            // takes the file's place, so the next record cannot be written.
            kept = dir.path() + "/kept";
            ASSERT_EQ(::link(QFile::encodeName(today).constData(), QFile::encodeName(kept).constData()), 0);
            ASSERT_TRUE(QFile::remove(today));
            ASSERT_TRUE(QDir().mkdir(today));
        }
        QByteArray err;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                err += window.readAllStandardError();
                return err.contains(c.message) || window.state() == QProcess::NotRunning;
            },
            20000))
            << err.toStdString();
        // The box opens in the same step that writes its line.
        ASSERT_EQ(window.state(), QProcess::Running) << "the box is open: " << err.toStdString();

        ::kill(pid_t(window.processId()), SIGTERM);
        const bool ended = window.waitForFinished(5000);
        if (!ended)
            window.kill(), window.waitForFinished(5000);
        ASSERT_TRUE(ended) << "the window stayed behind its box";
        EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(window.exitCode(), c.status);
        if (failLater) {
            QFile keptFile(kept);
            ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = keptFile.readAll().split('\n');
            ASSERT_GE(lines.size(), 4);
            EXPECT_TRUE(lines.last().isEmpty()) << "the last record is whole";
            for (qsizetype i = 2; i + 1 < lines.size(); ++i)
                EXPECT_TRUE(lines[i].endsWith('\r') && lines[i].count(';') == 3) << lines[i].toStdString();
        }
    }
}
