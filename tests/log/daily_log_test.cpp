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
        LogFixture f;
        EXPECT_TRUE(f.Write(c.model, c.readings));
        EXPECT_EQ(ReadBytes(f.At(TodaysName)), FileStart + c.record + "\r\n");
        EXPECT_EQ(f.state.LogFilePath, f.At(TodaysName));
        EXPECT_TRUE(f.shell.events.isEmpty());
    }
}

struct NoRecordCase {
    const char* name;
    Text model;
};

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
        EXPECT_TRUE(f.Write(c.model, Answered2));
        EXPECT_TRUE(QDir(f.dir.path()).isEmpty());
        EXPECT_TRUE(f.shell.events.isEmpty());
    }
}

TEST(DailyLogFiles, StartOfDayWritesHeaderOnlyAndRecordsFollowIt)
{
    LogFixture f;
    f.log.CreateTodaysFile();
    EXPECT_EQ(ReadBytes(f.At(TodaysName)), FileStart);
    EXPECT_EQ(f.state.LogFilePath, f.At(TodaysName));

    EXPECT_TRUE(f.Write("Dravon5-2", Answered2));
    f.clock.advance(60);
    EXPECT_TRUE(f.Write("Dravon5-2", MakeReadings({"---", "--- C\xB0"})));
    EXPECT_EQ(ReadBytes(f.At(TodaysName)),
              FileStart + CrLfLines({"2024. 01. 15.;15:04:05;21,0;-3,5", "2024. 01. 15.;15:05:05;---;--- C\xB0"}));
}

TEST(DailyLogFiles, ExistingFileIsLeftAsItIsAndAppendedTo)
{
    LogFixture f;
    const QByteArray earlier = FileStart + CrLfLines({"2024. 01. 15.;8:00:00;1,0;2,0"});
    WriteFile(f.At(TodaysName), earlier);

    f.log.CreateTodaysFile();
    EXPECT_EQ(ReadBytes(f.At(TodaysName)), earlier);

    EXPECT_TRUE(f.Write("Dravon5-2", Answered2));
    EXPECT_EQ(ReadBytes(f.At(TodaysName)), earlier + CrLfLines({"2024. 01. 15.;15:04:05;21,0;-3,5"}));
}

struct FolderCase {
    const char* name;
    QStringList folders;          // made below the start folder before start
    QString fileNamedAdatok;      // a regular file that only looks like the folder
    QString startOfDayFolder;     // where the start-of-day file goes
    QString recordFolder;         // where the first record goes
};

TEST(DailyLogFiles, FilesGoIntoTheAdatokFolderWhenThereIsOne)
{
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
            f.MakeFolder(folder);
        if (!c.fileNamedAdatok.isEmpty())
            WriteFile(f.At(c.fileNamedAdatok), "not a folder");

        f.log.CreateTodaysFile();
        const QString startOfDayFile = f.At(InFolder(c.startOfDayFolder, TodaysName));
        EXPECT_EQ(f.state.LogFilePath, startOfDayFile);
        EXPECT_EQ(ReadBytes(startOfDayFile), FileStart);

        EXPECT_TRUE(f.Write("Dravon5-2", Answered2));
        const QString recordFile = f.At(InFolder(c.recordFolder, TodaysName));
        EXPECT_EQ(f.state.LogFilePath, recordFile);
        EXPECT_TRUE(ReadBytes(recordFile).endsWith("\r\n2024. 01. 15.;15:04:05;21,0;-3,5\r\n"));
        // The log finds its folder by itself; the program's own stays put.
        EXPECT_EQ(QDir::currentPath(), workingFolder);
    }
}

TEST(DailyLogFiles, AdatokMadeWhileRunningIsEnteredAtTheNextWrite)
{
    LogFixture f;
    f.log.CreateTodaysFile();
    EXPECT_TRUE(f.Write("Dravon5-2", Answered2));

    f.MakeFolder("Adatok");
    f.clock.advance(10);
    EXPECT_TRUE(f.Write("Dravon5-2", Answered2));
    f.clock.advance(10);
    EXPECT_TRUE(f.Write("Dravon5-2", Answered2));

    EXPECT_EQ(ReadBytes(f.At(TodaysName)), FileStart + CrLfLines({"2024. 01. 15.;15:04:05;21,0;-3,5"}));
    EXPECT_EQ(ReadBytes(f.At("Adatok/" + TodaysName)),
              FileStart + CrLfLines({"2024. 01. 15.;15:04:15;21,0;-3,5", "2024. 01. 15.;15:04:25;21,0;-3,5"}));
    EXPECT_EQ(f.log.LogFolder(), f.At("Adatok"));
}

TEST(DailyLogFiles, PollAcrossMidnightKeepsEveryRecordInItsDaysFile)
{
    LogFixture f("hu_HU", QDateTime(QDate(2024, 1, 15), QTime(23, 59, 58)));
    f.MakeFolder("Adatok");
    f.log.CreateTodaysFile();

    // One poll of four devices, a second apart, the day changing between
    // the second and the third.
    const Text models[] = {"Dravon5-2", "Dravon5-4", "Dravon5-2", "Dravon5-RH"};
    const ReadingSlots readings = MakeReadings({"1,0", "2,0", "3,0", "4,0"});
    for (const Text& model : models) {
        EXPECT_TRUE(f.Write(model, readings));
        f.clock.advance(1);
    }

    EXPECT_EQ(ReadBytes(f.At("Adatok/2024. 01. 15.txt")),
              FileStart + CrLfLines({"2024. 01. 15.;23:59:58;1,0;2,0", "2024. 01. 15.;23:59:59;1,0;2,0;3,0;4,0"}));
    EXPECT_EQ(ReadBytes(f.At("Adatok/2024. 01. 16.txt")),
              FileStart + CrLfLines({"2024. 01. 16.;0:00:00;1,0;2,0", "2024. 01. 16.;0:00:01;1,0;2,0;3,0"}));
    EXPECT_EQ(f.state.LogFilePath, f.At("Adatok/2024. 01. 16.txt"));
}

// The clock moves on between any two readings, with midnight falling
// between the readings of one record in every possible place: a record
// still carries one day's date and time and lands in that day's file.
TEST(DailyLogFiles, ARecordAtMidnightIsDatedAndFiledByOneReadingOfTheClock)
{
    const struct {
        const char* name;
        QTime start;
    } cases[] = {
        {"midnight between records", QTime(23, 59, 57)},
        {"midnight one reading into a record", QTime(23, 59, 58)},
        {"midnight two readings into a record", QTime(23, 59, 59)},
    };
    const QString days[] = {"2024. 01. 15.", "2024. 01. 16."};
    const QString hours[] = {"23:", "0:"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        MonitorState state;
        RecordingShell shell;
        TickingClock clock(QDateTime(QDate(2024, 1, 15), c.start));
        DailyLog log(dir.path(), state, clock, shell, QLocale("hu_HU"));
        for (int record = 0; record < 4; ++record)
            EXPECT_TRUE(log.WriteLogRecord(StateFor("Dravon5-2"), Answered2));

        int records = 0;
        for (int day = 0; day < 2; ++day) {
            const QByteArray contents = ReadBytes(dir.filePath(days[day] + "txt"));
            ASSERT_TRUE(contents.startsWith(FileStart)) << days[day].toStdString();
            const QList<QByteArray> lines = contents.mid(FileStart.size()).split('\n');
            for (const QByteArray& line : lines) {
                if (line.isEmpty())
                    continue;
                ++records;
                const QList<QByteArray> fields = line.split(';');
                ASSERT_GE(fields.size(), 2);
                EXPECT_EQ(fields[0], days[day].toUtf8()) << line.toStdString();
                EXPECT_TRUE(fields[1].startsWith(hours[day].toUtf8())) << line.toStdString();
            }
        }
        EXPECT_EQ(records, 4);
        EXPECT_TRUE(shell.events.isEmpty());
    }
}

TEST(DailyLogFiles, EnglishDateKeepsItsSlashesInTheRecordButNotInTheName)
{
    LogFixture f("en_US");
    f.log.CreateTodaysFile();
    EXPECT_EQ(f.state.LogFilePath, f.At("1-15-24txt"));
    EXPECT_TRUE(f.Write("Dravon5-2", Answered2));
    EXPECT_EQ(ReadBytes(f.At("1-15-24txt")), FileStart + CrLfLines({"1/15/24;3:04:05 PM;21,0;-3,5"}));
    EXPECT_TRUE(f.shell.events.isEmpty());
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
