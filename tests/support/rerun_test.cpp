#include "support/rerun_test.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const ScreenMarker = "DRAVON_TEST_SCREEN";

} // namespace

QString ThisTestFilter()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("%1.%2").arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
}

void RunThisTestInChild(const QString& program, const QStringList& wrapper, const QProcessEnvironment& environment,
                        const QString& workingFolder)
{
    const QString name = ThisTestFilter();
    QStringList command = wrapper;
    command << program << QStringLiteral("--gtest_filter=") + name << QStringLiteral("--gtest_color=no");
    QProcessEnvironment env = environment;
    env.remove(QStringLiteral("GTEST_OUTPUT"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(workingFolder);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(command.takeFirst(), command);
    const bool finished = child.waitForFinished(120000);
    if (!finished)
        child.kill();
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                output.contains(QStringLiteral("[       OK ] ") + name))
        << "in the child process:\n"
        << output.toStdString();
}

bool RerunOnOffscreenScreen(int width, int height)
{
    const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
    if (qEnvironmentVariable(ScreenMarker) == size) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        EXPECT_TRUE(screen && screen->geometry() == QRect(0, 0, width, height)) << "the child has no such screen";
        return false;
    }
    // The offscreen platform reads its screens from a configuration file
    // named in the platform's arguments.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    EXPECT_TRUE(dir.isValid() && file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,)"
                              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QString::fromLatin1(ScreenMarker), size);
    RunThisTestInChild(QCoreApplication::applicationFilePath(), {}, env, dir.path());
    return true;
}
