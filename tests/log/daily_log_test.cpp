/*
 * Runs the daily log against real files in a temporary folder and compares the bytes on disk with
 * the exact text expected. Except for the last test, which asks LogFileExists alone, a test builds
 * a LogFixture, hands it turns and reads the result back. The fixture's clock starts at a fixed
 * time and is advanced by hand, so the expected dates and times are exact. The log keeps its
 * folder and last file between calls, so the order of calls within a test matters.
 */
#include "log/log_file.h"
#include "tests/log/log_fixture.h"

struct RecordCase {
    const char* name;
    Text model;
    ReadingSlots readings;
    Text record;
};

// A new day's file holds the header, the empty line and then the first
// record: the empty line once took the first record's place.
TEST(DailyLogRecords, EachModelRecordsItsSlotsAfterDateAndTime)
{
    // The slots hold more than a record takes: RH records slots 1 to 3, the other models as many
    // as their number says. Answered2 holds 21,0, -3,5, Bent and Kint, and its record stops after
    // -3,5. Slots are copied as they are, so a silent device's record shows its alternating
    // fillers and not equal fields.
    const RecordCase cases[] = {
        {"RH answered", "Dravon5-RH", MakeReadings({"45,2", "23,5", "24,1", "Iroda", "Raktar", "x"}),
         "2024. 01. 15.;15:04:05;45,2;23,5;24,1"},
        {"RH silent", "Dravon5-RH", MakeReadings({"---", "--- %", "--- C\xB0", "---", "--- C\xB0", "---"}),
         "2024. 01. 15.;15:04:05;---;--- %;--- C\xB0"},
        {"2 answered", "Dravon5-2", Answered2, "2024. 01. 15.;15:04:05;21,0;-3,5"},
        {"2 silent", "Dravon5-2", MakeReadings({"---", "--- C\xB0", "---", "--- C\xB0", "---"}),
         "2024. 01. 15.;15:04:05;---;--- C\xB0"},
        {"4 answered, one value missing", "Dravon5-4",
         MakeReadings({"1,0", "2,0", "---", "4,0", "Egy", "K\xE9t", "H\xE1rom", "N\xE9gy"}),
         "2024. 01. 15.;15:04:05;1,0;2,0;---;4,0"},
        {"4 silent", "Dravon5-4",
         MakeReadings({"---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0"}),
         "2024. 01. 15.;15:04:05;---;--- C\xB0;---;--- C\xB0"},
        {"6 answered", "Dravon5-6",
         MakeReadings({"1,5", "2,5", "3,5", "4,5", "5,5", "6,5", "a", "b", "c", "d", "e", "f"}),
         "2024. 01. 15.;15:04:05;1,5;2,5;3,5;4,5;5,5;6,5"},
        {"6 silent", "Dravon5-6",
         MakeReadings({"---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---",
                       "--- C\xB0", "---", "--- C\xB0"}),
         "2024. 01. 15.;15:04:05;---;--- C\xB0;---;--- C\xB0;---;--- C\xB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case: they share one date, so in a common folder their records
        // would pile up in one file.
        LogFixture f;
        EXPECT_EQ(f.write(c.model, c.readings), NoFailure);
        EXPECT_EQ(ReadBytes(f.at(TodaysName)), FileStart + c.record + "\r\n");
        EXPECT_EQ(f.log.lastFile(), f.at(TodaysName));
    }
}

struct NoRecordCase {
    const char* name;
    Text model;
};

// The model text is matched whole and with its case: a lower-case name or one trailing blank is
// enough to get no record.
TEST(DailyLogRecords, OtherDescriptionsGetNoRecord)
{
    const NoRecordCase cases[] = {
        {"description query silent", "---"},
        {"no model marker", "Linux router 5.4"},
        {"other case", "dravon5-2"},
        {"trailing blank", "Dravon5-4 "},
        {"unknown sibling", "Dravon5-8"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f;
        // Skipping a turn is not a failure, and it must not leave even a file with the header
        // alone.
        EXPECT_EQ(f.write(c.model, Answered2), NoFailure);
        EXPECT_TRUE(QDir(f.dir.path()).isEmpty());
    }
}

TEST(DailyLogFiles, StartOfDayWritesHeaderOnlyAndRecordsFollowIt)
{
    LogFixture f;
    f.log.createTodaysFile();
    EXPECT_EQ(ReadBytes(f.at(TodaysName)), FileStart);
    EXPECT_EQ(f.log.lastFile(), f.at(TodaysName));

    EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);
    // Milliseconds: one minute on, so the second record reads 15:05:05.
    f.clock.advance(60 * 1000);
    EXPECT_EQ(f.write("Dravon5-2", MakeReadings({"---", "--- C\xB0"})), NoFailure);
    EXPECT_EQ(ReadBytes(f.at(TodaysName)),
              FileStart + CrLfLines({"2024. 01. 15.;15:04:05;21,0;-3,5", "2024. 01. 15.;15:05:05;---;--- C\xB0"}));
}

TEST(DailyLogFiles, ExistingFileIsLeftAsItIsAndAppendedTo)
{
    LogFixture f;
    // The time and values differ from what the test writes, so a rewritten file could not pass for
    // the kept one.
    const QByteArray earlier = FileStart + CrLfLines({"2024. 01. 15.;8:00:00;1,0;2,0"});
    WriteFile(f.at(TodaysName), earlier);

    f.log.createTodaysFile();
    EXPECT_EQ(ReadBytes(f.at(TodaysName)), earlier);

    EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);
    EXPECT_EQ(ReadBytes(f.at(TodaysName)), earlier + CrLfLines({"2024. 01. 15.;15:04:05;21,0;-3,5"}));
}

// Folder names are relative to the start folder; an empty one means the start folder itself.
struct FolderCase {
    const char* name;
    QStringList folders;          // made below the start folder before start
    QString fileNamedAdatok;      // a regular file that only looks like the folder
    QString startOfDayFolder;     // where the start-of-day file goes
    QString recordFolder;         // where the first record goes
};

TEST(DailyLogFiles, FilesGoIntoTheAdatokFolderWhenThereIsOne)
{
    // Both steps look for Adatok below the folder the log is in at that time. With Adatok/Adatok
    // the start-of-day step enters the outer folder and the first record the inner one, so the day
    // has two files. A regular file of that name is passed over and the log stays where it is.
    const FolderCase cases[] = {
        {"no Adatok", {}, {}, "", ""},
        {"Adatok", {"Adatok"}, {}, "Adatok", "Adatok"},
        {"Adatok inside Adatok", {"Adatok/Adatok"}, {}, "Adatok", "Adatok/Adatok"},
        {"a file named Adatok", {}, "Adatok", "", ""},
        {"Adatok below a file named Adatok", {"Adatok"}, "Adatok/Adatok", "Adatok", "Adatok"},
    };
    const QString workingFolder = QDir::currentPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f;
        for (const QString& folder : c.folders)
            f.makeFolder(folder);
        // Comes after the folders, because in the last case the file lies inside one of them.
        if (!c.fileNamedAdatok.isEmpty())
            WriteFile(f.at(c.fileNamedAdatok), "not a folder");

        f.log.createTodaysFile();
        const QString startOfDayFile = f.at(InFolder(c.startOfDayFolder, TodaysName));
        EXPECT_EQ(f.log.lastFile(), startOfDayFile);
        EXPECT_EQ(ReadBytes(startOfDayFile), FileStart);

        EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);
        const QString recordFile = f.at(InFolder(c.recordFolder, TodaysName));
        EXPECT_EQ(f.log.lastFile(), recordFile);
        EXPECT_TRUE(ReadBytes(recordFile).endsWith("\r\n2024. 01. 15.;15:04:05;21,0;-3,5\r\n"));
        // The log finds its folder by itself; the program's own stays put.
        EXPECT_EQ(QDir::currentPath(), workingFolder);
    }
}

// Entering the folder leaves the earlier file untouched: 15:04:05 stays in the start folder, while
// 15:04:15 and 15:04:25 share a new file with its own header.
TEST(DailyLogFiles, AdatokMadeWhileRunningIsEnteredAtTheNextWrite)
{
    LogFixture f;
    f.log.createTodaysFile();
    EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);

    f.makeFolder("Adatok");
    f.clock.advance(10 * 1000);
    EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);
    f.clock.advance(10 * 1000);
    EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);

    EXPECT_EQ(ReadBytes(f.at(TodaysName)), FileStart + CrLfLines({"2024. 01. 15.;15:04:05;21,0;-3,5"}));
    EXPECT_EQ(ReadBytes(f.at("Adatok/" + TodaysName)),
              FileStart + CrLfLines({"2024. 01. 15.;15:04:15;21,0;-3,5", "2024. 01. 15.;15:04:25;21,0;-3,5"}));
    EXPECT_EQ(f.log.logFolder(), f.at("Adatok"));
}

TEST(DailyLogFiles, PollAcrossMidnightKeepsEveryRecordInItsDaysFile)
{
    LogFixture f("hu_HU", QDateTime(QDate(2024, 1, 15), QTime(23, 59, 58)));
    f.makeFolder("Adatok");
    f.log.createTodaysFile();

    // One poll of four devices, a second apart, the day changing between
    // the second and the third.
    const Text models[] = {"Dravon5-2", "Dravon5-4", "Dravon5-2", "Dravon5-RH"};
    // Four values serve all the models: each record takes as many as its model has, so the lines
    // hold two, four, two and three.
    const ReadingSlots readings = MakeReadings({"1,0", "2,0", "3,0", "4,0"});
    for (const Text& model : models) {
        EXPECT_EQ(f.write(model, readings), NoFailure);
        // Moves on after the write, so the records fall at 23:59:58, 23:59:59, 0:00:00 and
        // 0:00:01.
        f.clock.advance(1000);
    }

    EXPECT_EQ(ReadBytes(f.at("Adatok/2024. 01. 15.txt")),
              FileStart + CrLfLines({"2024. 01. 15.;23:59:58;1,0;2,0", "2024. 01. 15.;23:59:59;1,0;2,0;3,0;4,0"}));
    EXPECT_EQ(ReadBytes(f.at("Adatok/2024. 01. 16.txt")),
              FileStart + CrLfLines({"2024. 01. 16.;0:00:00;1,0;2,0", "2024. 01. 16.;0:00:01;1,0;2,0;3,0"}));
    EXPECT_EQ(f.log.lastFile(), f.at("Adatok/2024. 01. 16.txt"));
}

struct TurnTimeCase {
    const char* name;
    QDateTime turnEnded;   // invalid: the turn did not say
    QDateTime written;     // the log's clock when the record is written
    QString file;
    Text record;
};

// A record says when its turn ended, not when the log got to it: the poll
// may hand a turn over later, and the clock may even have passed midnight
// by then. Date, time and file all come from that one moment, so a record
// never carries one day's date in another day's file.
TEST(DailyLogFiles, ARecordIsDatedAndFiledByTheEndOfItsTurn)
{
    const QDate day(2024, 1, 15);
    // The fraction of a second is cut off, not rounded: 23:59:59.900 is recorded as 23:59:59 and
    // stays on the 15th. With the clock set back, a turn that ended at 0:00:00 on the 16th is
    // still filed under the 16th.
    const TurnTimeCase cases[] = {
        {"written as the turn ends", QDateTime(day, QTime(15, 4, 5)), QDateTime(day, QTime(15, 4, 5)), TodaysName,
         "2024. 01. 15.;15:04:05;21,0;-3,5"},
        {"written when the clock has moved on", QDateTime(day, QTime(15, 4, 5)), QDateTime(day, QTime(15, 7, 30)),
         TodaysName, "2024. 01. 15.;15:04:05;21,0;-3,5"},
        {"turn ended before midnight, written after it", QDateTime(day, QTime(23, 59, 59, 900)),
         QDateTime(day.addDays(1), QTime(0, 0, 0, 100)), TodaysName, "2024. 01. 15.;23:59:59;21,0;-3,5"},
        {"turn ended at midnight, the clock set back since", QDateTime(day.addDays(1), QTime(0, 0, 0)),
         QDateTime(day, QTime(23, 59, 58)), "2024. 01. 16.txt", "2024. 01. 16.;0:00:00;21,0;-3,5"},
        {"a turn without its end: the clock at writing", QDateTime(), QDateTime(day, QTime(15, 7, 30)), TodaysName,
         "2024. 01. 15.;15:07:30;21,0;-3,5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f("hu_HU", c.written);
        f.makeFolder("Adatok");

        // Calls the log directly, because the fixture's write would stamp the turn with the
        // clock's present time.
        EXPECT_EQ(f.log.writeRecord(TurnOf("Dravon5-2", Answered2, c.turnEnded)), NoFailure);

        // The list must equal this one name, so a second file under the clock's date would show.
        EXPECT_EQ(QDir(f.at("Adatok")).entryList(QDir::Files), QStringList{c.file});
        EXPECT_EQ(ReadBytes(f.at("Adatok/" + c.file)), FileStart + c.record + "\r\n");
        EXPECT_EQ(f.log.lastFile(), f.at("Adatok/" + c.file));
    }
}

// A slash in a file name would act as a folder separator, so the name gets hyphens while the
// record keeps the locale's date. No dot stands before txt, because the name is just the date plus
// txt; in Hungarian the date's own last dot fills that place.
TEST(DailyLogFiles, EnglishDateKeepsItsSlashesInTheRecordButNotInTheName)
{
    LogFixture f("en_US");
    f.log.createTodaysFile();
    EXPECT_EQ(f.log.lastFile(), f.at("1-15-24txt"));
    EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);
    EXPECT_EQ(ReadBytes(f.at("1-15-24txt")), FileStart + CrLfLines({"1/15/24;3:04:05 PM;21,0;-3,5"}));
}

struct ExistsCase {
    const char* name;
    QString path;
    bool exists;
};

TEST(DailyLogFiles, OnlyFilesCountAsExisting)
{
    QTemporaryDir dir;
    WriteFile(dir.filePath("file.txt"), "x");
    WriteFile(dir.filePath("empty.txt"), "");
    QDir(dir.path()).mkdir("folder.txt");
    QFile::link(dir.filePath("file.txt"), dir.filePath("link.txt"));
    // Existing means that the path leads to a regular file, with or without content; a link counts
    // by what it points to. The folder has a .txt name to show that the name does not decide.
    const ExistsCase cases[] = {
        {"file", "file.txt", true},
        {"empty file", "empty.txt", true},
        {"link to a file", "link.txt", true},
        {"folder", "folder.txt", false},
        {"missing", "missing.txt", false},
        {"below a file", "file.txt/x.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogFileExists(dir.filePath(c.path)), c.exists);
    }
}
