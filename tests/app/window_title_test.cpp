// The window's caption as the X server holds it: the real program under Xvfb
// changes it every second (the countdown, then the poll's caption) and lets
// Xlib take in its requests every few changes. The captions must keep their
// texts and keep changing through many of those round trips, and the window
// must still answer a close at the end.
#include "app/xlib_request_drain.h"
#include "support/xvfb_server.h"
#include "tests/support/test_files.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace {

const QString StartTitle = QStringLiteral("Dravon5 checker");
const QString CountdownOne = QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3    Következő lekérdezés: 1 mp");
const QString CountdownZero = QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3    Következő lekérdezés: 0 mp");
const QString Polling = QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3     Lekérdezés Folyamatban.. ");

// One line of `xprop -spy`: NAME(TYPE) = "value".
struct PropertyLine {
    QString name;
    QString value;
};

std::optional<PropertyLine> ParsePropertyLine(const QString& line)
{
    static const QRegularExpression pattern(QStringLiteral(R"re(^(\w+)\(\w+\) = "(.*)"$)re"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return PropertyLine{match.captured(1), match.captured(2)};
}

} // namespace

TEST(WindowTitleUnderX11, CaptionsKeepTheirTextsAndKeepChangingThroughManyXlibRoundTrips)
{
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    const QString xprop = QStandardPaths::findExecutable("xprop");
    if (!XvfbServer::available() || xdotool.isEmpty() || xprop.isEmpty())
        GTEST_SKIP() << "Xvfb, xdotool and xprop are needed (scripts/install-deps.sh installs them)";

    XvfbServer server;
    ASSERT_TRUE(server.start("1600x900x24")) << "Xvfb did not start";

    // One device that refuses at once, and a poll every two seconds: the
    // caption shows "1 mp" for a second, then "0 mp" and at once the poll's
    // caption for a second, then "1 mp" again.
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;1\r\n"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(dir.filePath("caption.ini"), "E;1;2;3;4;5;6;7;8;9;10;11;12;A\r\n"));
    ASSERT_NO_FATAL_FAILURE(WriteFile(dir.filePath("config.ini"), "2\r\n"));
    // The WM_NAME property is in the locale's text encoding; both programs
    // use one that holds the captions' letters.
    QProcessEnvironment env = server.environment();
    env.insert("LC_ALL", "C.UTF-8");

    QProcess monitor;
    monitor.setProcessEnvironment(env);
    monitor.setWorkingDirectory(dir.path());
    monitor.setProcessChannelMode(QProcess::MergedChannels);
    monitor.start(QStringLiteral(DRAVON_CHECKER_BINARY), {});
    ASSERT_TRUE(monitor.waitForStarted(5000));

    // xdotool waits for the window itself.
    QString window;
    QProcess search;
    search.setProcessEnvironment(env);
    search.start(xdotool, {"search", "--sync", "--onlyvisible", "--name", "Dravon5"});
    if (search.waitForFinished(15000) && search.exitCode() == 0)
        window = QString::fromLatin1(search.readAllStandardOutput().split('\n').first().trimmed());
    else
        search.kill();
    ASSERT_FALSE(window.isEmpty()) << "no window shown: " << monitor.readAll().toStdString();

    // Every change of either property, as another client sees it.
    QProcess spy;
    spy.setProcessEnvironment(env);
    spy.start(xprop, {"-spy", "-id", window, "_NET_WM_NAME", "WM_NAME"});
    ASSERT_TRUE(spy.waitForStarted(5000));

    // Enough changes for several of Xlib's round trips.
    // Each change seen is at least one made.
    const int wantedChanges = 3 * XlibRequestDrain::DefaultChangesPerDrain;
    std::map<QString, QString> last;
    std::map<QString, int> changes;
    std::map<QString, std::set<QString>> seen;
    QStringList unexpected;
    QByteArray pending;
    const QDeadlineTimer watched(90000);
    while (changes["_NET_WM_NAME"] < wantedChanges && !watched.hasExpired() && monitor.state() == QProcess::Running &&
           spy.state() == QProcess::Running) {
        spy.waitForReadyRead(200);
        pending += spy.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const std::optional<PropertyLine> property = ParsePropertyLine(line);
            if (!property) {
                unexpected << line;
                continue;
            }
            // The application's title stays until the first tick.
            const bool first = !last.count(property->name);
            if (property->value != CountdownOne && property->value != CountdownZero && property->value != Polling
                && !(first && property->value == StartTitle))
                unexpected << line;
            seen[property->name].insert(property->value);
            if (last.count(property->name) && last[property->name] != property->value)
                ++changes[property->name];
            last[property->name] = property->value;
        }
    }
    spy.kill();
    spy.waitForFinished(5000);

    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join('\n').toStdString();
    EXPECT_GE(changes["_NET_WM_NAME"], wantedChanges) << "the caption stopped changing";
    EXPECT_GE(changes["WM_NAME"], 1) << "WM_NAME did not follow the caption";
    for (const char* name : {"_NET_WM_NAME", "WM_NAME"}) {
        EXPECT_TRUE(seen[name].count(CountdownOne)) << name;
        EXPECT_TRUE(seen[name].count(Polling)) << name;
    }

    // Still answering: a close from another client ends it as usual.
    ASSERT_EQ(monitor.state(), QProcess::Running) << monitor.readAll().toStdString();
    QProcess close;
    close.setProcessEnvironment(env);
    close.start(xdotool, {"windowclose", window});
    ASSERT_TRUE(close.waitForFinished(10000));
    const bool ended = monitor.waitForFinished(10000);
    if (!ended)
        monitor.kill();
    EXPECT_TRUE(ended) << "the program did not end on its window's close";
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0);
}
