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
        if (!f.Write("Dravon5-6", readings))
            ::_exit(1);
        f.clock.advance(1);
    }
}

qint64 FileSize(const QString& path)
{
    return QFileInfo(path).size();
}

} // namespace

// A process killed while it logs leaves only whole records behind: each line
// goes to disk in one write, never field by field.
TEST(DailyLogKill, KilledWriterLeavesOnlyWholeLines)
{
    LogFixture f;
    const QString path = f.At(TodaysName);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const qint64 before = FileSize(path);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            AppendForever(f);

        // Kill at a different moment of the stream each round.
        while (FileSize(path) <= before)
            QThread::usleep(50);
        QThread::usleep(static_cast<unsigned long>(round * 97 % 1000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself";
    }

    const QByteArray contents = ReadBytes(path);
    ASSERT_TRUE(contents.startsWith(FileStart));
    ASSERT_TRUE(contents.endsWith("\r\n"));
    // The last LF is cut off first, so the split leaves no empty piece.
    const QList<QByteArray> lines = contents.mid(FileStart.size()).chopped(1).split('\n');
    EXPECT_GT(lines.size(), 20);
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.toStdString());
        ASSERT_TRUE(line.endsWith('\r'));
        const QList<QByteArray> fields = line.chopped(1).split(';');
        ASSERT_EQ(fields.size(), 8);
        EXPECT_TRUE(fields[0] == "2024. 01. 15." || fields[0] == "2024. 01. 16.");
        EXPECT_EQ(fields.mid(2), (QList<QByteArray>{"-12,5", "23,4", "---", "--- C\xB0", "100,0", "7,7"}));
    }
}
