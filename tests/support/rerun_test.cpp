/*
 * Builds a command from the wrapper, the program and a filter that names the running test, waits
 * for it to end and judges it by exit status and output.
 */
#include "support/rerun_test.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

QString ThisTestFilter()
{
    // Null outside a running test, so this may be called only from within one.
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
    // An inherited GTEST_OUTPUT would have the child write its report to the parent's file.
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
    // A skipped test also exits with 0, so the OK line is required too. Colour codes would split
    // that line before the name, hence --gtest_color=no.
    EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                output.contains(QStringLiteral("[       OK ] ") + name))
        << "in the child process:\n"
        << output.toStdString();
}
