// The alarm program: one run at a time in order, killed when it overstays,
// started with normal signals and its details in the environment only.
#include "alarm/alarm_command.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace {

// Closing the file before it is run matters: buffered text has to reach the disk, and Linux
// refuses to execute a file still open for writing. A failed ASSERT here leaves only this helper,
// not the calling test.
void WriteScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    file.close();
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// A file that does not exist yet reads as empty, which lets callers poll for one a script is still
// to write.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The device counts from 0 here, but the scripts see it from 1: ChangeOf(0) arrives as
// DRAVON5_DEVICE=1.
AlarmChange ChangeOf(int device)
{
    AlarmChange change;
    change.event = AlarmEvent::Down;
    change.device = device;
    change.host = "127.0.0.1";
    change.name = "eszkoz";
    return change;
}

class AlarmCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        messageFile = std::tmpfile();
        ASSERT_NE(messageFile, nullptr);
    }
    void TearDown() override { std::fclose(messageFile); }

    // Gives everything written so far, from the start, at each call. Reading on to the end of the
    // file also leaves the stream where the next message is appended.
    QByteArray messages()
    {
        std::fflush(messageFile);
        std::rewind(messageFile);
        QByteArray text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, messageFile))
            text += buffer;
        return text;
    }

    QTemporaryDir dir;
    std::FILE* messageFile = nullptr;
};

} // namespace

TEST_F(AlarmCommandTest, RunsOneAtATimeInOrder)
{
    const QString log = dir.filePath("runs");
    // The pause between "start" and "end" is what exposes overlapping: two runs at once would mix
    // their lines in the log.
    WriteScript(dir.filePath("alarm"), "echo \"start $DRAVON5_DEVICE\" >> '" + log.toUtf8() +
                                           "'\nsleep 0.2\necho \"end $DRAVON5_DEVICE\" >> '" + log.toUtf8() + "'\n");
    AlarmCommand command(dir.filePath("alarm"), messageFile);
    int ended = 0;
    QObject::connect(&command, &AlarmCommand::runEnded, [&] { ++ended; });
    for (int device = 0; device < 3; ++device)
        command.run(ChangeOf(device));
    EXPECT_TRUE(command.busy());
    // The event loop has not run since the calls, so no run can have ended: one of the three is
    // running and two wait.
    EXPECT_EQ(command.waiting(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 3; }, 10000));
    EXPECT_EQ(ReadAll(log), "start 1\nend 1\nstart 2\nend 2\nstart 3\nend 3\n");
    EXPECT_FALSE(command.busy());
    EXPECT_EQ(messages(), "");
}

TEST_F(AlarmCommandTest, AProgramThatOverstaysIsKilledAndTheNextRuns)
{
    const QString log = dir.filePath("runs");
    // Only device 1 hangs. With exec the sleep takes the place of the shell, so the process that
    // overstays is the started one itself.
    WriteScript(dir.filePath("alarm"), "echo \"$DRAVON5_DEVICE\" >> '" + log.toUtf8() +
                                           "'\nif [ \"$DRAVON5_DEVICE\" = 1 ]; then exec sleep 60; fi\n");
    AlarmCommand command(dir.filePath("alarm"), messageFile);
    command.setTimeoutMs(300);
    int ended = 0;
    QObject::connect(&command, &AlarmCommand::runEnded, [&] { ++ended; });
    command.run(ChangeOf(0));
    command.run(ChangeOf(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 10000)) << "the hanging run was not killed";
    EXPECT_EQ(ReadAll(log), "1\n2\n");
    // The limit of 300 ms is told in whole seconds, hence the 0.
    EXPECT_TRUE(messages().contains("0 másodperc után sem ért véget")) << messages().toStdString();
}

TEST_F(AlarmCommandTest, AProgramThatCannotStartIsToldAndTheQueueGoesOn)
{
    // No such file is made, so both starts fail. Each must still raise runEnded, or the second
    // change would wait for ever, and each gets its own message.
    AlarmCommand command(dir.filePath("nincs-ilyen"), messageFile);
    int ended = 0;
    QObject::connect(&command, &AlarmCommand::runEnded, [&] { ++ended; });
    command.run(ChangeOf(0));
    command.run(ChangeOf(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 2; }, 10000));
    EXPECT_EQ(messages().count("nem indítható"), 2);
}

TEST_F(AlarmCommandTest, TheQueueIsBounded)
{
    WriteScript(dir.filePath("alarm"), "exec sleep 60\n");
    AlarmCommand command(dir.filePath("alarm"), messageFile);
    // The first change starts at once, the next MaxWaiting fill the queue and the remaining 19
    // find it full.
    for (std::size_t i = 0; i < AlarmCommand::MaxWaiting + 20; ++i)
        command.run(ChangeOf(0));
    EXPECT_EQ(command.waiting(), AlarmCommand::MaxWaiting);
    EXPECT_EQ(messages().count('\n'), 1) << "the overflow is told once";
}

TEST_F(AlarmCommandTest, TheProgramStartsWithNormalSignals)
{
    // The monitor ignores these; the program it starts must not inherit that.
    const QString status = dir.filePath("status");
    WriteScript(dir.filePath("alarm"), "exec cat /proc/self/status > '" + status.toUtf8() + "'\n");
    // Ignored signals and the blocked mask survive both fork and exec, so without a reset in
    // between the script would inherit what is set here. The old state is kept to be put back.
    struct sigaction ignore {}, oldPipe {}, oldSize {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGXFSZ, &ignore, &oldSize);
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);

    AlarmCommand command(dir.filePath("alarm"), messageFile);
    bool ended = false;
    QObject::connect(&command, &AlarmCommand::runEnded, [&] { ended = true; });
    command.run(ChangeOf(0));
    // Kept in a variable and asserted only after the signals are restored: an ASSERT at this point
    // would leave the test at once, and later tests would run with the changed signals.
    const bool done = QTest::qWaitFor([&] { return ended; }, 10000);

    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGXFSZ, &oldSize, nullptr);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ASSERT_TRUE(done);

    // Reads one of the hexadecimal masks in the status file, where signal n is bit n - 1: SIGPIPE,
    // 13 on Linux, is 0x1000. A missing field gives all bits set, so the checks on it fail as
    // well.
    auto mask = [&](const char* field) {
        for (const QByteArray& line : ReadAll(status).split('\n')) {
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().toULongLong(nullptr, 16);
        }
        ADD_FAILURE() << field << " missing";
        return ~0ULL;
    };
    const unsigned long long ignored = mask("SigIgn:");
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << "SIGPIPE still ignored";
    EXPECT_EQ(ignored & (1ULL << (SIGXFSZ - 1)), 0u) << "SIGXFSZ still ignored";
    EXPECT_EQ(mask("SigBlk:") & (1ULL << (SIGUSR1 - 1)), 0u) << "a signal still blocked";
}

namespace {

// Whether the process has ended: gone, or a zombie nobody has reaped yet
// (a container's first process may not reap orphans).
bool HasEnded(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process can be signalled.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    const QByteArray stat = ReadAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The program's name stands in brackets and may itself hold brackets or spaces, so the last
    // one is sought. In "123 (sleep) Z" it is at 10 and the state at 12. If the process went after
    // the kill check, the text is empty and close is -1.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

} // namespace

// A mail program that hangs, started by the alarm program, must not outlive
// the run: one would be left behind at every alarm change.
TEST_F(AlarmCommandTest, WhatTheProgramStartedEndsWithItsRun)
{
    struct Case {
        const char* name;
        QByteArray afterChild;   // the script's last line, after starting the child
        bool destroyWhileRunning;
    };
    const Case cases[] = {
        {"the program killed at its time-out", "exec sleep 60\n", false},
        {"the program ended by itself, its child still running", "exit 0\n", false},
        {"the monitor ends while the program runs", "exec sleep 60\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString pidFile = dir.filePath("child");
        // Otherwise the previous case's file would be read as this one's, and its child, long
        // gone, would make the case pass.
        QFile::remove(pidFile);
        // The number is written under another name and then moved into place, so the waiting test
        // never reads half of it.
        WriteScript(dir.filePath("alarm"),
                    "sleep 60 &\necho $! > '" + pidFile.toUtf8() + ".tmp'\nmv '" + pidFile.toUtf8() + ".tmp' '" +
                        pidFile.toUtf8() + "'\n" + c.afterChild);
        auto command = std::make_unique<AlarmCommand>(dir.filePath("alarm"), messageFile);
        // In the destroying case the limit is far beyond the test's own waits, so only the
        // destructor can have ended the child.
        command->setTimeoutMs(c.destroyWhileRunning ? 60000 : 500);
        bool ended = false;
        QObject::connect(command.get(), &AlarmCommand::runEnded, [&] { ended = true; });
        command->run(ChangeOf(0));
        qint64 child = 0;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (child = ReadAll(pidFile).trimmed().toLongLong()) > 0; }, 10000));
        if (c.destroyWhileRunning) {
            ASSERT_FALSE(ended);
            command.reset();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
        }
        // The result is kept so that a surviving child can be killed before the failure is
        // reported, instead of sleeping on after the test.
        const bool gone = QTest::qWaitFor([&] { return HasEnded(child); }, 5000);
        if (!gone)
            ::kill(pid_t(child), SIGKILL);
        EXPECT_TRUE(gone) << "the child " << child << " outlived the run";
    }
}
