// The real program, headless, polling a device that answers a reading that
// is no number and a different one at every poll: its error is told once,
// not three lines at every poll into the journal.
#include "tests/cli/checker_process.h"
#include "tests/support/scripted_agent.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

TEST(JournalFlood, EverNewNonNumbersAreToldOnceWhileThePollsGoOn)
{
    ScriptedAgent good(NewThermometer(2, "Jo"));
    ScriptedAgent hostile(NewThermometer(2, "Ellenseges"));
    // A new text well within every poll of a second.
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int n = 0; !stop; ++n) {
            hostile.setValue(NewValueOid(1), OctetString("x" + std::to_string(n)));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PrepareWorkingFolder(dir.path(), good.port(), {"public"}, 1);
    WriteFile(QDir(dir.path()).filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(good.port()) +
                                                       "\r\n127.0.0.1;public;" + QByteArray::number(hostile.port()) +
                                                       "\r\n");
    QProcess checker;
    checker.setProcessEnvironment(NoDisplayEnvironment());
    checker.start(BuiltChecker, {"--headless", "--dir", dir.path()});
    ASSERT_TRUE(checker.waitForStarted(5000));
    // Six polls: the header, the empty line and two records each.
    const bool polled = WaitForLogLines(dir.path(), 2 + 2 * 6, checker);
    ::kill(pid_t(checker.processId()), SIGTERM);
    const bool ended = checker.waitForFinished(10000);
    stop = true;
    changer.join();
    ASSERT_TRUE(polled) << checker.readAllStandardError().toStdString();
    ASSERT_TRUE(ended);
    EXPECT_EQ(checker.exitCode(), 0);

    const QList<QByteArray> lines = checker.readAllStandardError().split('\n');
    QList<QByteArray> second;
    for (const QByteArray& line : lines) {
        if (line.startsWith("ip.ini 2. sor"))
            second << line;
    }
    // The first error, with its detail under it, and nothing more in six
    // polls (the count of the others comes after some minutes).
    ASSERT_EQ(second.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(second[0].contains("is not a valid floating point value.")) << second[0].toStdString();
    EXPECT_LE(lines.size(), 1 + 1 + 3 + 1) << lines.join('\n').toStdString();
}
