/*
 * One call serves both sides of the rerun. The parent finds no matching marker in its environment,
 * writes a screen description and starts the child with the marker set; the child runs the same
 * test, reaches the same call, checks its screen and goes on.
 */
#include "support/rerun_test.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const ScreenMarker = "DRAVON_TEST_SCREEN";

} // namespace

bool RerunOnOffscreenScreen(int width, int height)
{
    const QString size = QStringLiteral("%1x%2").arg(width).arg(height);
    // The value counts, not just its presence: a child marked 800x600 that asks for 1024x768
    // starts a child of its own.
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
    // Closing flushes the text to disk before the child reads it. The folder lasts until this
    // function returns, after the child has ended.
    file.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QString::fromLatin1(ScreenMarker), size);
    RunThisTestInChild(QCoreApplication::applicationFilePath(), {}, env, dir.path());
    return true;
}
