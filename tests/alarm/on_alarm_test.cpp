// --on-alarm with the real monitor, headless: the alarm program gets a
// device's texts in its environment only, byte for byte, whatever shell
// characters they hold, with no arguments and never the community.
#include "tests/cli/checker_process.h"
#include "tests/support/scripted_agent.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>

namespace {

// Every character a shell would act on.
const std::string HostileName = "Gep'\"terem; touch MARK & $(touch MARK) `touch MARK` | > MARK < * ? ~ \\ $HOME !";

std::map<QByteArray, QByteArray> EnvironmentOf(const QByteArray& nulSeparated)
{
    std::map<QByteArray, QByteArray> variables;
    for (const QByteArray& entry : nulSeparated.split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            variables[entry.left(equals)] = entry.mid(equals + 1);
    }
    return variables;
}

} // namespace

TEST(OnAlarm, DeviceTextsReachTheProgramOnlyInItsEnvironmentUnchanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString work = dir.filePath("work");
    const QString out = dir.filePath("out");
    ASSERT_TRUE(QDir().mkpath(out));
    ScriptedAgent agent(NewThermometer(2, HostileName));   // sensor 1 reads 21.0
    PrepareWorkingFolder(work, 0, {});
    WriteFile(QDir(work).filePath("ip.ini"), "127.0.0.1;titkos-kozosseg-42;" + QByteArray::number(agent.port()) + "\r\n");
    WriteFile(QDir(work).filePath("riasztas.ini"), "1;1;;20\r\n");
    // The alarm program notes its arguments and its environment.
    const QString program = dir.filePath("riaszt");
    WriteFile(program, "#!/bin/sh\nprintf '%s' \"$#\" > '" + out.toUtf8() + "/args.'$$\nexec env -0 > '" +
                           out.toUtf8() + "/env.'$$\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment environment = NoDisplayEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess checker;
    checker.setProcessEnvironment(environment);
    // The program runs in the log folder's parent; a shell there would find
    // MARK relative to it.
    checker.setWorkingDirectory(work);
    checker.start(BuiltChecker, {"--headless", "--dir", work, "--on-alarm", program});
    ASSERT_TRUE(checker.waitForStarted(5000));
    const QDir outDir(out);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outDir.entryList({"env.*"}, QDir::Files).size() >= 1; }, 20000))
        << checker.readAllStandardError().toStdString();
    // A few more polls: still one change, still one run.
    ASSERT_TRUE(WaitForLogLines(work, 2 + 4, checker));
    checker.terminate();
    ASSERT_TRUE(checker.waitForFinished(5000));
    const QByteArray err = checker.readAllStandardError();

    const QStringList runs = outDir.entryList({"env.*"}, QDir::Files);
    ASSERT_EQ(runs.size(), 1) << err.toStdString();
    const auto variables = EnvironmentOf(ReadFile(outDir.filePath(runs[0])));
    const std::pair<const char*, QByteArray> expected[] = {
        {"DRAVON5_NAME", QByteArray::fromStdString(HostileName)},
        {"DRAVON5_SENSOR_NAME", QByteArray::fromStdString(HostileName + " 1")},
        {"DRAVON5_DEVICE", "1"},
        {"DRAVON5_HOST", "127.0.0.1"},
        {"DRAVON5_SENSOR", "1"},
        {"DRAVON5_KIND", "temperature"},
        {"DRAVON5_VALUE", "21"},
        {"DRAVON5_LOW", ""},
        {"DRAVON5_HIGH", "20"},
        {"DRAVON5_STATE", "high"},
        {"DRAVON5_EVENT", "alarm"},
    };
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(variables.count(name));
        EXPECT_EQ(variables.at(name), value);
    }
    EXPECT_EQ(ReadFile(outDir.filePath(QString(runs[0]).replace("env.", "args."))), "0") << "no arguments";
    for (const auto& [name, value] : variables)
        EXPECT_FALSE(value.contains("titkos-kozosseg")) << name.toStdString() << " holds the community";
    // Nothing the name holds was ever run.
    EXPECT_FALSE(QFile::exists(QDir(work).filePath("MARK")));
    EXPECT_FALSE(QFile::exists(QDir(work).filePath("Adatok/MARK")));
    EXPECT_FALSE(QFile::exists(QDir(out).filePath("MARK")));
    // Headless, the change is one line on standard error.
    EXPECT_EQ(err.count("Riasztás: túl magas érték: "), 1) << err.toStdString();
    EXPECT_FALSE(err.contains("titkos-kozosseg"));
}

TEST(OnAlarm, AProgramThatIsNotThereEndsTheCommandLine)
{
    const Finished run = RunToEnd(BuiltChecker, {"--headless", "--on-alarm", "/nincs/ilyen/program"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(FirstLine(run.err),
              "dravon5-checker: The alarm program '/nincs/ilyen/program' is not an executable file.");
}

// An alarm program that starts a mail program which hangs: the monitor's
// end (SIGTERM, as a service manager stops it) takes both with it.
TEST(OnAlarm, WhatTheAlarmProgramStartedEndsWithTheMonitor)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString work = dir.filePath("work");
    ScriptedAgent agent(NewThermometer(2, "Riaszto"));   // sensor 1 reads 21.0
    PrepareWorkingFolder(work, agent.port(), {"public"});
    WriteFile(QDir(work).filePath("riasztas.ini"), "1;1;;20\r\n");
    const QString pids = dir.filePath("pids");
    const QString program = dir.filePath("riaszt");
    WriteFile(program, "#!/bin/sh\nsleep 60 &\necho $$ $! > '" + pids.toUtf8() + ".tmp'\nmv '" + pids.toUtf8() +
                           ".tmp' '" + pids.toUtf8() + "'\nexec sleep 60\n");
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcess checker;
    checker.setProcessEnvironment(NoDisplayEnvironment());
    checker.start(BuiltChecker, {"--headless", "--dir", work, "--on-alarm", program});
    ASSERT_TRUE(checker.waitForStarted(5000));
    QList<QByteArray> started;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (started = ReadFile(pids).trimmed().split(' ')).size() == 2; }, 20000))
        << checker.readAllStandardError().toStdString();
    checker.terminate();
    ASSERT_TRUE(checker.waitForFinished(5000));
    EXPECT_EQ(checker.exitCode(), 0);
    for (const QByteArray& pid : started) {
        // Gone, or a zombie nobody has reaped yet.
        const auto ended = [&] {
            const QByteArray stat = ReadFile("/proc/" + QString::fromLatin1(pid) + "/stat");
            return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
        };
        const bool gone = QTest::qWaitFor(ended, 5000);
        if (!gone)
            ::kill(pid_t(pid.toLongLong()), SIGKILL);
        EXPECT_TRUE(gone) << "process " << pid.toStdString() << " outlived the monitor";
    }
}
