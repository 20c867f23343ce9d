// The service program the window program hands --headless over to: what it
// maps, and that the hand-over takes place.
#include "tests/cli/checker_process.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

const QString ServiceProgram = QStringLiteral(DRAVON_SERVICE_BINARY);

// The libraries of the window: none of them may be loaded by the service.
const char* const WindowLibraries[] = {"libQt6Widgets", "libQt6Gui", "libQt6Charts", "libQt6OpenGL",
                                       "libQt6DBus",    "libX11",    "libxcb",       "libGL"};

bool HasLibrary(const QByteArray& listing, const char* library)
{
    return listing.contains(QByteArray(library) + '.') || listing.contains(QByteArray(library) + '-');
}

} // namespace

TEST(ServiceProgram, LinksQtCoreAndNetworkButNoWindowOrBusLibrary)
{
    const Finished ldd = RunToEnd(QStringLiteral("ldd"), {ServiceProgram});
    ASSERT_EQ(ldd.status, 0) << ldd.err.toStdString();
    for (const char* library : {"libQt6Core", "libQt6Network"})
        EXPECT_TRUE(HasLibrary(ldd.out, library)) << library << " in\n" << ldd.out.toStdString();
    for (const char* library : WindowLibraries)
        EXPECT_FALSE(HasLibrary(ldd.out, library)) << library << " in\n" << ldd.out.toStdString();
}

// Started as the service manager starts it (dravon5-checker --headless), the
// process becomes the service program: the same process id, and none of
// the window's libraries mapped while it polls.
TEST(ServiceProgram, TheWindowProgramHandsAHeadlessRunOver)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Port 9 on the loopback: nothing answers, the polls go on regardless.
    PrepareWorkingFolder(work.path(), 9, {"public"});
    QProcess monitor;
    monitor.setProcessEnvironment(NoDisplayEnvironment());
    monitor.start(BuiltChecker, {"--headless", "--dir", work.path()});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    const QString proc = QStringLiteral("/proc/%1/").arg(monitor.processId());
    const QString expected = QFileInfo(ServiceProgram).canonicalFilePath();
    // The log's header is written once the monitor runs.
    const bool running = WaitForLogLines(work.path(), 2, monitor);
    const QString program = QFileInfo(proc + "exe").symLinkTarget();
    const QByteArray maps = ReadFile(proc + "maps");
    ::kill(pid_t(monitor.processId()), SIGTERM);
    ASSERT_TRUE(monitor.waitForFinished(5000));
    ASSERT_TRUE(running) << monitor.readAllStandardError().toStdString();
    EXPECT_EQ(program, expected);
    EXPECT_TRUE(HasLibrary(maps, "libQt6Core"));
    for (const char* library : WindowLibraries)
        EXPECT_FALSE(HasLibrary(maps, library)) << library;
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0);
}
