// A writer killed at any moment leaves a database that passes its
// integrity check and holds every poll whole or not at all.
#include "storage/measurement_db.h"
#include "tests/storage/store_fixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

StoredPoll SixSensorPoll(qint64 at)
{
    StoredPoll poll{at, 10, {}};
    for (int line = 0; line < 20; ++line) {
        StoredTurn turn = AnsweredTurn(at, line, QStringLiteral("10.0.2.%1").arg(line), 1.5, 2.5);
        for (int sensor = 3; sensor <= 6; ++sensor)
            turn.readings.push_back({sensor, false, QStringLiteral("S%1").arg(sensor), double(at % 100) / 4});
        poll.turns.push_back(std::move(turn));
    }
    return poll;
}

// Writes polls until killed, telling the parent a byte after each one.
[[noreturn]] void WriteForever(const QString& file, int tell, qint64 from)
{
    MeasurementDb db(file.toUtf8(), 900, 5000);
    for (qint64 at = from;; at += 10) {
        if (db.write(SixSensorPoll(at)))
            ::_exit(1);
        const char byte = 1;
        if (::write(tell, &byte, 1) != 1)
            ::_exit(2);
    }
}

TEST(StoreKill, FiftyKillsDuringWritesLeaveWholePollsOnly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    qint64 at = 1'000'000;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            WriteForever(file, pipeEnds[1], at);
        }
        ::close(pipeEnds[1]);
        // Killed after a different number of polls each round, somewhere
        // in the write of the next one.
        const int polls = 1 + round % 4;
        char byte = 0;
        for (int poll = 0; poll < polls; ++poll)
            ASSERT_EQ(::read(pipeEnds[0], &byte, 1), 1) << "the writer stopped by itself";
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(pipeEnds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        at += 1000;
    }
    EXPECT_EQ(Rows(file, "PRAGMA integrity_check"), QStringList{"ok"});
    // Every poll holds its twenty turns and every turn its six readings.
    const QStringList polls = Rows(file, "SELECT count(*) FROM poll");
    ASSERT_EQ(polls.size(), 1);
    EXPECT_GE(polls[0].toInt(), 50 + 50 / 4 * 6);
    EXPECT_EQ(Rows(file, "SELECT p.id FROM poll p WHERE p.turns != 20 OR "
                         "(SELECT count(*) FROM turn t WHERE t.poll_id = p.id) != 20"),
              QStringList{});
    EXPECT_EQ(Rows(file, "SELECT t.id FROM turn t WHERE (SELECT count(*) FROM reading r WHERE r.turn_id = t.id) != 6"),
              QStringList{});
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM turn WHERE poll_id NOT IN (SELECT id FROM poll)"), QStringList{"0"});
}

} // namespace
