// One copy of the program per working folder, tried on the real program
// without a display: a second copy is turned away with a line naming the
// folder and the first copy, and a copy that was killed leaves nothing that
// keeps the next one out.
#include "tests/cli/checker_process.h"

#include "tests/support/snmp_sim.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The line a copy started while `pid` works in `folder` ends with.
QByteArray Refusal(const QString& folder, qint64 pid)
{
    return QString::fromUtf8("A munkakönyvtárat (%1) már egy másik Dravon5 checker használja (folyamat: %2).\n")
        .arg(folder)
        .arg(pid)
        .toUtf8();
}

class SecondCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
        ASSERT_TRUE(dir.isValid());
        PrepareWorkingFolder(dir.path(), sim.port(), {"d4-new"});
    }

    void TearDown() override
    {
        for (QProcess* copy : {&first, &next}) {
            if (copy->state() != QProcess::NotRunning) {
                copy->kill();
                copy->waitForFinished(5000);
            }
        }
    }

    // Starts a headless copy in the folder and waits until it has written
    // `lines` lines of the log.
    void startPolling(QProcess& copy, int lines)
    {
        copy.setProcessEnvironment(NoDisplayEnvironment());
        copy.start(BuiltChecker, {"--headless", "--dir", dir.path()});
        ASSERT_TRUE(copy.waitForStarted(5000));
        ASSERT_TRUE(WaitForLogLines(dir.path(), lines, copy)) << copy.readAllStandardError().toStdString();
        ASSERT_EQ(copy.state(), QProcess::Running);
    }

    SnmpSim sim;
    QTemporaryDir dir;
    QProcess first;
    QProcess next;
};

} // namespace

TEST_F(SecondCopy, IsTurnedAwayWhileTheFirstPollsOn)
{
    // The header, the empty line and a record.
    ASSERT_NO_FATAL_FAILURE(startPolling(first, 3));

    const QByteArray logBefore = LogBytes(dir.path());
    const Finished second = RunToEnd(BuiltChecker, {"--headless", "--dir", dir.path()});
    ASSERT_TRUE(second.ended) << "the second copy ran on";
    EXPECT_EQ(second.how, QProcess::NormalExit);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, Refusal(dir.path(), first.processId()));
    EXPECT_EQ(second.out, QByteArray());

    // The first copy goes on and its records go on whole, one per poll.
    ASSERT_TRUE(WaitForLogLines(dir.path(), int(logBefore.count("\r\n")) + 2, first));
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(LogBytes(dir.path()).startsWith(logBefore));

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(5000));
    EXPECT_EQ(first.exitCode(), 0);
    // It told its start and its device, and nothing of the second copy.
    const QList<QByteArray> told = first.readAllStandardError().split('\n');
    ASSERT_EQ(told.size(), 3);
    EXPECT_TRUE(told[0].startsWith("A Dravon5 checker elindult.")) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith("ip.ini 1. sor, 127.0.0.1: ")) << told[1].toStdString();
    EXPECT_EQ(told[2], QByteArray());
}

TEST_F(SecondCopy, TakesTheFolderOverFromACopyThatWasKilled)
{
    ASSERT_NO_FATAL_FAILURE(startPolling(first, 3));
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(5000));
    ASSERT_EQ(first.exitStatus(), QProcess::CrashExit);
    // What the killed copy left behind.
    const QString lockFile = QDir(dir.path()).filePath(".dravon5-checker.lock");
    ASSERT_TRUE(QFileInfo::exists(lockFile));

    const int lines = int(LogBytes(dir.path()).count("\r\n"));
    ASSERT_NO_FATAL_FAILURE(startPolling(next, lines + 1));
    EXPECT_EQ(ReadFile(lockFile), QByteArray::number(next.processId()) + "\n");
    // And now it is the one that holds the folder.
    const Finished third = RunToEnd(BuiltChecker, {"--headless", "--dir", dir.path()});
    EXPECT_EQ(third.status, 1);
    EXPECT_EQ(third.err, Refusal(dir.path(), next.processId()));

    ::kill(pid_t(next.processId()), SIGTERM);
    ASSERT_TRUE(next.waitForFinished(5000));
    EXPECT_EQ(next.exitCode(), 0);
}

// The alarm program is started by the copy; it must not take the folder's
// lock with it and keep the folder after the copy is gone.
TEST_F(SecondCopy, AnAlarmProgramStillRunningDoesNotKeepTheFolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString pidFile = outside.filePath("pid");
    const QString program = outside.filePath("riaszt");
    WriteFile(program, "#!/bin/sh\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 60\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Every reading is above the bound: an alarm at the first poll.
    WriteFile(QDir(dir.path()).filePath("riasztas.ini"), "1;1;;-100\r\n");

    first.setProcessEnvironment(NoDisplayEnvironment());
    first.start(BuiltChecker, {"--headless", "--dir", dir.path(), "--on-alarm", program});
    ASSERT_TRUE(first.waitForStarted(5000));
    qint64 alarmPid = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            alarmPid = ReadFile(pidFile).trimmed().toLongLong();
            return alarmPid > 0;
        },
        20000))
        << first.readAllStandardError().toStdString();
    ::kill(pid_t(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(5000));
    ASSERT_EQ(::kill(pid_t(alarmPid), 0), 0) << "the alarm program is still running";

    const int lines = int(LogBytes(dir.path()).count("\r\n"));
    next.setProcessEnvironment(NoDisplayEnvironment());
    next.start(BuiltChecker, {"--headless", "--dir", dir.path()});
    ASSERT_TRUE(next.waitForStarted(5000));
    const bool polled = WaitForLogLines(dir.path(), lines + 1, next);
    ::kill(pid_t(alarmPid), SIGKILL);
    ASSERT_TRUE(polled) << next.readAllStandardError().toStdString();
    EXPECT_EQ(next.state(), QProcess::Running);
    ::kill(pid_t(next.processId()), SIGTERM);
    ASSERT_TRUE(next.waitForFinished(5000));
    EXPECT_EQ(next.exitCode(), 0);
}
