// The day's log failing under the running monitor: the two messages, the
// end of the monitor, and every record written before kept whole.
#include "tests/reliability/running_program.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/file_size_limit.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <cerrno>
#include <optional>

namespace {

const QString NotReachable =
    QStringLiteral("Az eredmeny fájl nem érhető el! Kérem ellenőrizze, hogy a fájl elérhető legyen!");

struct BrokenLogRun : ProgramRun {
    std::optional<FileSizeLimit> sizeLimit;
};

// What is done to the log between two polls. Superuser rights must not
// help, so nothing here relies on permissions.
struct LogBreak {
    const char* name;
    std::function<void(BrokenLogRun&, const QString& logPath)> breakIt;
    QString message;
    QString keptAs;   // where the day's records are found afterwards, relative to the start folder
};

} // namespace

TEST(LogFaults, AFailedWriteTellsBothMessagesStopsTheMonitorAndKeepsEveryEarlierRecord)
{
    const LogBreak breaks[] = {
        {"today's file replaced by a folder",
         [](BrokenLogRun& f, const QString& path) {
             ASSERT_TRUE(QFile::rename(path, f.dir.filePath("kept.txt")));
             ASSERT_TRUE(QDir().mkdir(path));
         },
         "File access denied", "kept.txt"},
        {"log folder replaced by a file",
         [](BrokenLogRun& f, const QString&) {
             ASSERT_TRUE(QDir(f.dir.path()).rename("Adatok", "kept"));
             WriteFile(f.dir.filePath("Adatok"), "not a folder");
         },
         "Invalid filename", "kept/*"},
        {"log folder taken away",
         [](BrokenLogRun& f, const QString&) { ASSERT_TRUE(QDir(f.dir.path()).rename("Adatok", "kept")); },
         "File not found", "kept/*"},
        {"not a byte of room left",
         [](BrokenLogRun& f, const QString& path) {
             f.sizeLimit.emplace(static_cast<rlim_t>(QFileInfo(path).size()));
             ASSERT_TRUE(f.sizeLimit->ok());
         },
         "Disk full", "Adatok/*"},
        {"room for a part of the record",
         [](BrokenLogRun& f, const QString& path) {
             f.sizeLimit.emplace(static_cast<rlim_t>(QFileInfo(path).size() + 5));
             ASSERT_TRUE(f.sizeLimit->ok());
         },
         "Disk full", "Adatok/*"},
    };
    for (const LogBreak& b : breaks) {
        SCOPED_TRACE(b.name);
        BrokenLogRun f;
        f.prepare();
        ScriptedAgent six(NewThermometer(6, "Hat"));
        ScriptedAgent two(OldTwoSensor("Ketto"));
        f.devices({six.port(), two.port()});

        QByteArray before;
        QString fileName;
        int sixAtBreak = 0, twoAtBreak = 0, sixAtFailure = -1, twoAtFailure = -1;
        f.onFatal = [&](const QString&) {
            if (sixAtFailure < 0) {
                sixAtFailure = six.requests();
                twoAtFailure = two.requests();
            }
        };
        f.afterPoll = [&](int poll) {
            if (poll != 2)
                return;
            const QString path = f.logPath();
            fileName = QFileInfo(path).fileName();
            before = ReadBytes(path);
            sixAtBreak = six.requests();
            twoAtBreak = two.requests();
            b.breakIt(f, path);
        };
        f.start(300);
        const bool told = QTest::qWaitFor([&] { return f.fatal.size() >= 2; }, 15000);
        // A monitor that went on would count down to its next poll within
        // a second.
        QSignalSpy countdown(f.monitor.get(), &Monitor::countdownChanged);
        QSignalSpy polls(f.monitor.get(), &Monitor::pollStarted);
        EXPECT_FALSE(countdown.wait(1500)) << "the countdown goes on";
        f.sizeLimit.reset();
        ASSERT_TRUE(told) << f.fatal.join('\n').toStdString();
        ASSERT_EQ(f.pollsEnded, 2);

        EXPECT_EQ(f.fatal, QStringList({"EInOutError error raised, with message : " + b.message, NotReachable}));
        // The measurement database may meet the same fault and tell it;
        // nothing else is told as a warning.
        QStringList others = f.warnings;
        others.removeIf([](const QString& text) { return text.contains(QStringLiteral("meresek.sqlite")); });
        EXPECT_TRUE(others.isEmpty()) << others.join('\n').toStdString();
        EXPECT_FALSE(f.monitor->isRunning());
        EXPECT_FALSE(f.monitor->isPolling());
        EXPECT_TRUE(f.channels.isShutDown()) << "nothing more is sent";
        EXPECT_EQ(polls.count(), 0);
        // The first device was read and its record failed; the second one,
        // asked at the same time, had at most its own turn, and nothing more
        // was sent once the failure was reported.
        EXPECT_EQ(six.requests(), sixAtBreak + 15);
        EXPECT_LE(two.requests(), twoAtBreak + 7);
        EXPECT_EQ(six.requests(), sixAtFailure);
        EXPECT_LE(two.requests(), twoAtFailure + 1) << "at most the datagram on its way then";

        const QString kept = f.dir.filePath(QString(b.keptAs).replace("*", fileName));
        const QByteArray after = ReadBytes(kept);
        EXPECT_EQ(after, before) << "the records of the first two polls are untouched";
        const std::vector<QByteArray> records = LogRecords(after);
        ASSERT_EQ(records.size(), 4u);
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(RecordValues(records[i]).size(), i % 2 == 0 ? 6 : 2) << records[i].toStdString();
    }
}
