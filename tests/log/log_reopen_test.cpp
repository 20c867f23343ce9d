// The day's file stays open from one write to the next: whatever happens to
// the file in between is seen at the next write, which goes where the path
// leads now, with the header, the line-end repair and the access that file
// has, as if it had been opened afresh. Records of several turns go out
// together and each reaches its own day's file.
#include "tests/log/log_fixture.h"
#include "tests/support/file_size_limit.h"

#include <functional>
#include <unistd.h>

namespace {

const Text First = "2024. 01. 15.;15:04:05;21,0;-3,5";
const Text Second = "2024. 01. 15.;15:05:05;21,0;-3,5";
const QString Today = "Adatok/" + TodaysName;

struct BetweenCase {
    const char* name;
    std::function<void(LogFixture&)> change;   // done between the two records
    QByteArray today;                          // today's file after the second
    QString elsewhere;                         // where the first record stayed, if moved
};

} // namespace

TEST(DailyLogReopen, WhatHappensToTheFileBetweenRecordsIsSeenAtTheNextOne)
{
    const QByteArray firstOnly = FileStart + CrLfLines({First});
    const BetweenCase cases[] = {
        {"nothing", [](LogFixture&) {}, FileStart + CrLfLines({First, Second}), {}},
        {"removed", [](LogFixture& f) { QFile::remove(f.at(Today)); }, FileStart + CrLfLines({Second}), {}},
        {"moved away", [](LogFixture& f) { QFile::rename(f.at(Today), f.at("Adatok/kept.txt")); },
         FileStart + CrLfLines({Second}), "Adatok/kept.txt"},
        {"replaced by another file",
         [](LogFixture& f) {
             QFile::rename(f.at(Today), f.at("Adatok/kept.txt"));
             WriteFile(f.at(Today), "other\r\n");
         },
         "other\r\n" + CrLfLines({Second}), "Adatok/kept.txt"},
        {"emptied by another program", [](LogFixture& f) { ::truncate(f.at(Today).toLocal8Bit().constData(), 0); },
         FileStart + CrLfLines({Second}), {}},
        {"a torn line added by another program",
         [](LogFixture& f) {
             QFile file(f.at(Today));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("torn;1");
         },
         FileStart + CrLfLines({First, "torn;1", Second}), {}},
    };
    for (const BetweenCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f;
        f.makeFolder("Adatok");
        EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);
        c.change(f);
        f.clock.advance(60 * 1000);
        EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);
        EXPECT_EQ(ReadBytes(f.at(Today)), c.today);
        if (!c.elsewhere.isEmpty()) {
            EXPECT_EQ(ReadBytes(f.at(c.elsewhere)), firstOnly) << "the moved file got nothing more";
        }
    }
}

// The records handed over together: one write for a day's file, each record
// in the file of the day its turn ended, a model without a record skipped.
TEST(DailyLogReopen, RecordsWrittenTogetherGoEachIntoItsOwnDaysFile)
{
    LogFixture f("hu_HU", QDateTime(QDate(2024, 1, 15), QTime(23, 59, 58)));
    f.makeFolder("Adatok");
    const QDateTime beforeMidnight = f.clock.now();
    const QDateTime afterMidnight = beforeMidnight.addSecs(3);
    const DeviceTurn turns[] = {TurnOf("Dravon5-2", Answered2, beforeMidnight),
                                TurnOf("unknown", Answered2, beforeMidnight),
                                TurnOf("Dravon5-2", Answered2, beforeMidnight.addSecs(1)),
                                TurnOf("Dravon5-2", Answered2, afterMidnight)};
    const DailyLog::Written written = f.log.writeRecords(turns);
    EXPECT_EQ(written.turns, 4u);
    EXPECT_EQ(written.failure, NoFailure);
    EXPECT_EQ(ReadBytes(f.at(Today)), FileStart + CrLfLines({"2024. 01. 15.;23:59:58;21,0;-3,5",
                                                             "2024. 01. 15.;23:59:59;21,0;-3,5"}));
    EXPECT_EQ(ReadBytes(f.at("Adatok/2024. 01. 16.txt")),
              FileStart + CrLfLines({"2024. 01. 16.;0:00:01;21,0;-3,5"}));
}

// With room for only some of the records written together, those that fit
// are kept whole, the rest are not there at all, and the failure names the
// first that is missing.
TEST(DailyLogReopen, RecordsThatFitAreKeptWhenTheRestDoNot)
{
    LogFixture f;
    f.makeFolder("Adatok");
    f.log.createTodaysFile();
    const QDateTime now = f.clock.now();
    const DeviceTurn turns[] = {TurnOf("Dravon5-2", Answered2, now), TurnOf("Dravon5-2", Answered2, now),
                                TurnOf("Dravon5-2", Answered2, now)};
    const QByteArray record = CrLfLines({First});
    DailyLog::Written written;
    {
        // Room for two records and half of the third.
        FileSizeLimit noRoom(static_cast<rlim_t>(FileStart.size() + 2 * record.size() + record.size() / 2));
        ASSERT_TRUE(noRoom.ok());
        written = f.log.writeRecords(turns);
    }
    EXPECT_EQ(written.turns, 2u);
    EXPECT_EQ(written.failure, QStringLiteral("EInOutError error raised, with message : Disk full"));
    EXPECT_EQ(ReadBytes(f.at(Today)), FileStart + record + record);
}
