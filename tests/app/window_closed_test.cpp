// A main window destroyed from outside the program ends the program as a
// close does, instead of leaving a monitor nobody can see.
#include "app/main_window.h"
#include "monitor/monitor.h"
#include "started_window.h"
#include "support/xvfb_server.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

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
    StartedWindow program(dir.path());
    ASSERT_TRUE(program.start());
    MainWindow& window = program.window;
    QApplication::processEvents();

    QTimer::singleShot(50, &window, [&] { window.windowHandle()->destroy(); });
    EXPECT_TRUE(LoopEndsWithin(5000)) << "the program kept running without its window";
    EXPECT_FALSE(program.monitor.isRunning()) << "ended as a close ends it";
    EXPECT_FALSE(window.isVisible());
}

// The real program under Xvfb on a 1280 x 1024 screen: the whole window is
// inside the screen, and another client destroying it ends the program.
TEST(WindowClosedFromOutside, TheProgramUnderXvfbFitsTheScreenAndEndsWhenXdotoolClosesItsWindow)
{
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (!XvfbServer::available() || xdotool.isEmpty())
        GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh installs them)";

    XvfbServer server;
    ASSERT_TRUE(server.start("1280x1024x24")) << "Xvfb did not start";

    QTemporaryDir dir;
    WriteConfiguration(dir.path());
    const QProcessEnvironment env = server.environment();
    QProcess monitor;
    monitor.setProcessEnvironment(env);
    monitor.setWorkingDirectory(dir.path());
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.start(QStringLiteral(DRAVON_CHECKER_BINARY), {});
    ASSERT_TRUE(monitor.waitForStarted(5000));

    // xdotool waits for the window itself.
    QByteArray output;
    ASSERT_TRUE(RunTool(xdotool, {"search", "--sync", "--onlyvisible", "--name", "Dravon5"}, env, output, 15000))
        << "no window shown: " << output.toStdString();
    const QByteArray window = output.split('\n').first().trimmed();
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
