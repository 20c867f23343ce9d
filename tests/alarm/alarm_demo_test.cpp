// The whole chain, headless: the real program polls a thermometer whose
// first value crosses its warning and then its critical bound, with a delay
// of two polls and a reminder every three, and posts each alarm through the
// packaged webhook program to a receiver of the test's: exactly the
// warning, the critical alarm and its reminder; after SIGUSR1 acknowledges
// it, silence; then the end of the problem.
#include "tests/alarm/http_receiver.h"
#include "tests/cli/checker_process.h"
#include "tests/support/scripted_agent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

std::vector<std::string> Posts(const HttpReceiver& receiver)
{
    std::vector<std::string> posts;
    for (const HttpReceiver::Request& request : receiver.requests) {
        const QJsonObject post = QJsonDocument::fromJson(request.body).object();
        posts.push_back((post.value("level").toString() + " " + post.value("state").toString() + " " +
                         post.value("value").toString() + " reminder " + post.value("reminder").toString())
                            .toStdString());
    }
    return posts;
}

} // namespace

TEST(AlarmDemo, WarningThenCriticalWithDelayRemindersAndSilenceAfterAcknowledgement)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/curl")))
        GTEST_SKIP() << "needs curl";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString work = dir.filePath("work");
    ScriptedAgent agent(NewThermometer(2, "Szerverterem"));   // sensor 1 reads 21.0
    PrepareWorkingFolder(work, agent.port(), {"public"});
    WriteFile(QDir(work).filePath("riasztas.ini"), "emlekezteto=3\r\n1;1;10;30;15;25;2\r\n");
    HttpReceiver receiver(200);
    WriteFile(dir.filePath("webhook.conf"), "url = http://127.0.0.1:" + QByteArray::number(receiver.port()) + "/\n");

    QProcessEnvironment environment = NoDisplayEnvironment();
    environment.insert(QStringLiteral("DRAVON5_WEBHOOK_CONFIG"), dir.filePath("webhook.conf"));
    QProcess checker;
    checker.setProcessEnvironment(environment);
    checker.start(BuiltChecker, {"--headless", "--dir", work, "--on-alarm",
                                 QStringLiteral(DRAVON_SOURCE_DIR "/packaging/alarm-programs/dravon5-webhook")});
    ASSERT_TRUE(checker.waitForStarted(5000));
    const auto postsReach = [&](std::size_t count) {
        return QTest::qWaitFor([&] { return receiver.requests.size() >= count; }, 20000);
    };
    // The receiver answers in this loop: it runs while the polls are waited for.
    const auto logLinesReach = [&](qsizetype lines) {
        return QTest::qWaitFor([&] { return LogBytes(work).count("\r\n") >= lines; }, 20000);
    };

    QByteArray err;
    ASSERT_TRUE(logLinesReach(2 + 2));
    agent.setValue(NewValueOid(1), Integer(260));
    // The value goes on up as soon as the warning is raised, told on standard
    // error in the poll that raised it; the post comes later, through a
    // program started for it, and waiting for it could let the warning's
    // reminder (three polls) come before the critical alarm (two polls).
    ASSERT_TRUE(QTest::qWaitFor([&] {
        err += checker.readAllStandardError();
        return err.contains("Figyelmeztetés: magas érték");
    }, 20000)) << err.toStdString();
    agent.setValue(NewValueOid(1), Integer(310));
    // Acknowledged as soon as the first reminder is told, for the same
    // reason: the second one is three polls behind it, its post not.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        err += checker.readAllStandardError();
        return err.contains("Emlékeztető (1.): Riasztás: túl magas érték");
    }, 20000)) << err.toStdString();
    ::kill(pid_t(checker.processId()), SIGUSR1);
    ASSERT_TRUE(postsReach(3)) << err.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        err += checker.readAllStandardError();
        return err.contains("Nyugtázva: Riasztás: túl magas érték");
    }, 10000)) << err.toStdString();
    // Seven polls: two reminders would have come.
    ASSERT_TRUE(logLinesReach(LogBytes(work).count("\r\n") + 7));
    EXPECT_EQ(receiver.requests.size(), 3u) << "no reminder once acknowledged";
    agent.setValue(NewValueOid(1), Integer(200));
    ASSERT_TRUE(postsReach(4));
    checker.terminate();
    ASSERT_TRUE(checker.waitForFinished(5000));
    err += checker.readAllStandardError();

    EXPECT_EQ(Posts(receiver), (std::vector<std::string>{"warning high 26 reminder 0", "critical high 31 reminder 0",
                                                         "critical high 31 reminder 1", "ok inside 20 reminder 0"}))
        << err.toStdString();
    EXPECT_EQ(err.count("Emlékeztető (1.): Riasztás: túl magas érték"), 1) << err.toStdString();
}
