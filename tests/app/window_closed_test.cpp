// A main window destroyed from outside the program ends the program as a
// close does, instead of leaving a monitor nobody can see.
#include "app/main_window.h"
#include "core/clock.h"
#include "snmp/snmp_devices.h"
#include "support/recording_prompter.h"
#include "support/xvfb_server.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class FixedClock final : public Clock {
public:
    QDateTime Now() const override { return QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)); }
};

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void WriteConfiguration(const QString& folder)
{
    WriteFile(folder + "/ip.ini", "127.0.0.1;public;1\r\n");
    WriteFile(folder + "/caption.ini", "E;1;2;3;4;5;6;7;8;9;10;11;12;A\r\n");
    WriteFile(folder + "/config.ini", "30\r\n");
}

// Runs a program to its end, with its output; false when it did not end
// within ms.
bool RunTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, QByteArray& output,
         int ms = 10000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ended = process.waitForFinished(ms);
    output = process.readAll();
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TEST(WindowClosedFromOutside, ItsNativeWindowDestroyedEndsTheProgramAsACloseDoes)
{
    QTemporaryDir dir;
    WriteConfiguration(dir.path());
    MonitorState state;
    RecordingPrompter prompter;
    FixedClock clock;
    Form1 form(state, prompter, clock, dir.path());
    form.show();
    QApplication::processEvents();

    bool timedOut = false;
    QTimer::singleShot(50, &form, [&] { form.windowHandle()->destroy(); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    failsafe.start(5000);
    QApplication::exec();
    EXPECT_FALSE(timedOut) << "the program kept running without its window";
    EXPECT_TRUE(form.IdSNMP1->IsShutDown()) << "ended by the close handler";
    EXPECT_FALSE(form.isVisible());
}

// The real program under Xvfb on a 1280 x 1024 screen: the whole window is
// inside the screen, and another client destroying it ends the program.
TEST(WindowClosedFromOutside, TheProgramUnderXvfbFitsTheScreenAndEndsWhenXdotoolClosesItsWindow)
{
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (!XvfbServer::Available() || xdotool.isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh installs them)";

    XvfbServer server;
    ASSERT_TRUE(server.Start("1280x1024x24")) << "Xvfb did not start";

    QTemporaryDir dir;
    WriteConfiguration(dir.path());
    const QProcessEnvironment env = server.Environment();
    QProcess monitor;
    monitor.setProcessEnvironment(env);
    monitor.setWorkingDirectory(dir.path());
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.start(QStringLiteral(DRAVON_CHECKER_BINARY), {});
    ASSERT_TRUE(monitor.waitForStarted(5000));

    QByteArray window;
    QByteArray output;
    const QDeadlineTimer shown(15000);
    while (window.isEmpty() && !shown.hasExpired() && monitor.state() == QProcess::Running) {
        if (RunTool(xdotool, {"search", "--onlyvisible", "--name", "Dravon5"}, env, output))
            window = output.split('\n').first().trimmed();
        else
            QThread::msleep(100);
    }
    ASSERT_FALSE(window.isEmpty()) << "no window shown";

    ASSERT_TRUE(RunTool(xdotool, {"getwindowgeometry", "--shell", QString::fromLatin1(window)}, env, output));
    EXPECT_TRUE(output.contains("X=0\n") && output.contains("Y=282\n") && output.contains("WIDTH=1280\n") &&
                output.contains("HEIGHT=459\n"))
        << output.toStdString();

    ASSERT_TRUE(RunTool(xdotool, {"windowclose", QString::fromLatin1(window)}, env, output)) << output.toStdString();
    const bool ended = monitor.waitForFinished(10000);
    if (!ended)
        monitor.kill();
    EXPECT_TRUE(ended) << "the program kept running without its window";
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0) << monitor.readAll().toStdString();
}
