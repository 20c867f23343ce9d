#include "tests/log/log_fixture.h"

#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Appends records of a six-sensor thermometer until killed; never returns.
[[noreturn]] void AppendForever(LogFixture& f)
{
    const ReadingSlots readings =
        MakeReadings({"-12,5", "23,4", "---", "--- C\xB0", "100,0", "7,7", "a", "b", "c", "d", "e", "f"});
    for (;;) {
        if (f.write("Dravon5-6", readings))
            ::_exit(1);
        f.clock.advance(1000);
    }
}

qint64 FileSize(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

// A process killed while it logs leaves whole records behind: each line goes
// to disk in one write, never field by field. The kernel may still stop a
// killed write at a page boundary (rarely: the kill must fall inside the one
// write in about eighty that crosses one); such a torn piece is a prefix of a
// record, and the next record is ended away from it on a line of its own.
// Writing field by field would tear most rounds, so more than two torn
// pieces in twenty rounds is a fault.
TEST(DailyLogKill, KilledWriterLeavesOnlyWholeLines)
{
    LogFixture f;
    const QString path = f.at(TodaysName);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const qint64 before = FileSize(path);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            AppendForever(f);

        // Kill at a different point of the stream each round: once the file
        // has grown by a different number of bytes. A writer that stops by
        // itself (a failed record) ends the wait too.
        const qint64 goal = before + 1 + round * 97 % 1000;
        int status = 0;
        pid_t ended = 0;
        while (FileSize(path) < goal && (ended = ::waitpid(child, &status, WNOHANG)) == 0)
            QThread::usleep(50);
        if (ended == 0) {
            ASSERT_EQ(::kill(child, SIGKILL), 0);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself";
    }
    // One more record after the last kill ends a piece that kill may have torn.
    ASSERT_EQ(f.write("Dravon5-6", MakeReadings({"-12,5", "23,4", "---", "--- C\xB0", "100,0", "7,7", "a", "b", "c", "d",
                                                 "e", "f"})),
              NoFailure);

    const QByteArray contents = ReadBytes(path);
    ASSERT_TRUE(contents.startsWith(FileStart));
    ASSERT_TRUE(contents.endsWith("\r\n"));
    // The last LF is cut off first, so the split leaves no empty piece.
    const QList<QByteArray> lines = contents.mid(FileStart.size()).chopped(1).split('\n');
    EXPECT_GT(lines.size(), 20);
    const QList<QByteArray> values{"-12,5", "23,4", "---", "--- C\xB0", "100,0", "7,7"};
    int torn = 0;
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.toStdString());
        ASSERT_TRUE(line.endsWith('\r'));
        const QByteArray record = line.chopped(1);
        const QList<QByteArray> fields = record.split(';');
        if (fields.size() == 8 && fields.mid(2) == values) {
            EXPECT_TRUE(fields[0] == "2024. 01. 15." || fields[0] == "2024. 01. 16.");
            continue;
        }
        // A torn piece: the start of a record, cut short.
        ++torn;
        const QByteArray whole = fields[0] + ';' + (fields.size() > 1 ? fields[1] : QByteArray()) + ';' +
                                 values.join(';');
        EXPECT_TRUE(whole.startsWith(record)) << "not the start of a record";
    }
    EXPECT_LE(torn, 2) << "records are torn in many rounds: they do not go to disk in one write";
}
