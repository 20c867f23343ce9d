// Day's files left unfinished by a power cut, a kill or another program:
// the next write mends what it must and changes nothing that was there.
#include "tests/log/log_fixture.h"
#include "tests/support/file_size_limit.h"

namespace {

const Text Record = "2024. 01. 15.;15:04:05;21,0;-3,5";
const QByteArray Earlier = FileStart + CrLfLines({"2024. 01. 15.;5:00:00;20,1;21,1"});

struct RepairCase {
    const char* name;
    QByteArray before;       // today's file as the program finds it
    QByteArray afterStart;   // after the start-of-day step
    QByteArray afterRecord;  // after the next record
};

} // namespace

TEST(DailyLogRepair, ATornLineIsEndedAndAnEmptyFileGetsItsHeader)
{
    const QByteArray torn = Earlier + "2024. 01. 15.;5:38:55;20";
    const RepairCase cases[] = {
        {"a torn last line", torn, torn, torn + "\r\n" + Record + "\r\n"},
        {"cut between CR and LF", Earlier + "x;1\r", Earlier + "x;1\r", Earlier + "x;1\r\n" + Record + "\r\n"},
        {"a line ended by a lone LF", Earlier + "x;1\n", Earlier + "x;1\n", Earlier + "x;1\n" + Record + "\r\n"},
        {"whole lines", Earlier, Earlier, Earlier + Record + "\r\n"},
        {"only the header, torn", "Datum;Ido", "Datum;Ido", "Datum;Ido\r\n" + Record + "\r\n"},
        {"empty", "", FileStart, FileStart + Record + "\r\n"},
    };
    for (const RepairCase& c : cases) {
        for (const bool startFirst : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (startFirst ? ", after a start" : ", while running"));
            LogFixture f;
            WriteFile(f.at(TodaysName), c.before);
            if (startFirst) {
                f.log.createTodaysFile();
                EXPECT_EQ(ReadBytes(f.at(TodaysName)), c.afterStart);
            }
            EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);
            EXPECT_EQ(ReadBytes(f.at(TodaysName)), c.afterRecord);
        }
    }
}

// The line end and the record go in one write: with no room for both the
// file keeps its torn line as it was, and no lone line end is left behind
// to glue a later record to an empty line.
TEST(DailyLogRepair, NoRoomLeavesATornLineAsItWas)
{
    const QByteArray torn = Earlier + "2024. 01. 15.;5:38:55;20";
    for (const qint64 room : {0, 1, 2, 10}) {
        SCOPED_TRACE(room);
        LogFixture f;
        WriteFile(f.at(TodaysName), torn);
        std::optional<QString> failure;
        {
            FileSizeLimit limit(static_cast<rlim_t>(torn.size() + room));
            ASSERT_TRUE(limit.ok());
            failure = f.write("Dravon5-2", Answered2);
        }
        EXPECT_EQ(failure, QStringLiteral("EInOutError error raised, with message : Disk full"));
        EXPECT_EQ(ReadBytes(f.at(TodaysName)), torn);
    }
}
