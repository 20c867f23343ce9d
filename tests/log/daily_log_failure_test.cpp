#include "tests/log/log_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/unprivileged_user.h"

#include <functional>
#include <optional>
#include <unistd.h>

namespace {

const Text Record1 = "2024. 01. 15.;15:04:05;21,0;-3,5";
const Text Record2 = "2024. 01. 15.;15:05:05;21,0;-3,5";

// The first of the two messages a failed record gives the user: what
// failed, as the system named it.
std::optional<QString> Failure(const QString& message)
{
    return QStringLiteral("EInOutError error raised, with message : ") + message;
}

constexpr qint64 OneDayMs = 24 * 3600 * 1000LL;

// A log in S/Adatok whose day began at start and holds two records.
struct TwoRecordsFixture : LogFixture {
    TwoRecordsFixture()
    {
        makeFolder("Adatok");
        log.createTodaysFile();
        EXPECT_EQ(write("Dravon5-2", Answered2), NoFailure);
        clock.advance(60 * 1000);
        EXPECT_EQ(write("Dravon5-2", Answered2), NoFailure);
        EXPECT_EQ(ReadBytes(at("Adatok/" + TodaysName)), written());
    }
    static QByteArray written() { return FileStart + CrLfLines({Record1, Record2}); }
};

} // namespace

struct DiskFullCase {
    const char* name;
    int daysLater;          // 1: the write has to start the next day's file
    qint64 roomLeft;        // bytes the size limit leaves after the day's file
    QString failedFile;     // the file the failed write went for
};

TEST(DailyLogFailure, NoRoomStopsThePollAndLeavesNoPartOfTheRecord)
{
    const DiskFullCase cases[] = {
        {"limit at the end of the file", 0, 0, ""},
        {"limit inside the next record", 0, 5, ""},
        {"next day's file does not fit", 1, 0, "Adatok/2024. 01. 16.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoRecordsFixture f;
        f.clock.advance(c.daysLater * OneDayMs);
        std::optional<QString> failure;
        {
            // The limit counts against a file's own size; the new day's file
            // starts at 0, so it gets 10 bytes: a header cut short.
            const qint64 limit = c.daysLater ? 10 : TwoRecordsFixture::written().size() + c.roomLeft;
            FileSizeLimit noRoom(static_cast<rlim_t>(limit));
            ASSERT_TRUE(noRoom.ok());
            failure = f.write("Dravon5-2", Answered2);
        }
        EXPECT_EQ(failure, Failure("Disk full"));
        EXPECT_EQ(ReadBytes(f.at("Adatok/" + TodaysName)), TwoRecordsFixture::written());
        if (!c.failedFile.isEmpty()) {
            // A file that got only half its header is not left behind.
            EXPECT_FALSE(QFileInfo::exists(f.at(c.failedFile)));
        }
    }
}

struct BrokenFolderCase {
    const char* name;
    bool needsPermissions;
    std::function<void(TwoRecordsFixture&)> breakIt;
    int daysLater;
    QString message;
    QString keptFile;   // where the records written before are found
};

TEST(DailyLogFailure, UnwritableLogFolderStopsThePollAndKeepsEarlierRecords)
{
    // As root the read-only cases run in a child as an ordinary user.
    const UnprivilegedRun asUser = RerunAsUnprivilegedUser();
    const BrokenFolderCase cases[] = {
        {"log folder replaced by a file", false,
         [](TwoRecordsFixture& f) {
             QDir(f.dir.path()).rename("Adatok", "kept");
             WriteFile(f.at("Adatok"), "not a folder");
         },
         0, "Invalid filename", "kept/" + TodaysName},
        {"log folder removed", false, [](TwoRecordsFixture& f) { QDir(f.at("Adatok")).removeRecursively(); }, 0,
         "File not found", ""},
        {"log folder read-only, new day", true,
         [](TwoRecordsFixture& f) { QFile::setPermissions(f.at("Adatok"), QFile::ReadOwner | QFile::ExeOwner); },
         1, "File access denied", "Adatok/" + TodaysName},
        {"day's file read-only", true,
         [](TwoRecordsFixture& f) { QFile::setPermissions(f.at("Adatok/" + TodaysName), QFile::ReadOwner); }, 0,
         "File access denied", "Adatok/" + TodaysName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && !asUser.runsHere)
            continue;
        TwoRecordsFixture f;
        c.breakIt(f);
        f.clock.advance(c.daysLater * OneDayMs);

        EXPECT_EQ(f.write("Dravon5-2", Answered2), Failure(c.message));
        if (!c.keptFile.isEmpty()) {
            EXPECT_EQ(ReadBytes(f.at(c.keptFile)), TwoRecordsFixture::written());
        }
        QFile::setPermissions(f.at("Adatok"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (!asUser.impossible.isEmpty())
        GTEST_SKIP() << "read-only cases: " << asUser.impossible.toStdString();
}

struct StartOfDayCase {
    const char* name;
    bool needsPermissions;
    QString startBelow;                               // the start folder, when not the temporary one
    std::function<void(LogFixture&)> prepare;
    rlim_t sizeLimit;                                 // 0: none
    QString todaysFile;
};

TEST(DailyLogFailure, StartOfDayCreationFailsSilently)
{
    const UnprivilegedRun asUser = RerunAsUnprivilegedUser();
    const StartOfDayCase cases[] = {
        {"start folder is a file", false, "plain", [](LogFixture& f) { WriteFile(f.at("plain"), "x"); }, 0,
         "plain/" + TodaysName},
        {"no room for the header", false, {}, [](LogFixture&) {}, 10, TodaysName},
        {"log folder read-only", true, {},
         [](LogFixture& f) {
             f.makeFolder("Adatok");
             QFile::setPermissions(f.at("Adatok"), QFile::ReadOwner | QFile::ExeOwner);
         },
         0, "Adatok/" + TodaysName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsPermissions && !asUser.runsHere)
            continue;
        LogFixture f("hu_HU", Afternoon, c.startBelow);
        c.prepare(f);
        if (c.sizeLimit) {
            FileSizeLimit noRoom(c.sizeLimit);
            ASSERT_TRUE(noRoom.ok());
            f.log.createTodaysFile();
        } else {
            f.log.createTodaysFile();
        }
        EXPECT_EQ(f.log.lastFile(), f.at(c.todaysFile));
        EXPECT_FALSE(QFileInfo::exists(f.at(c.todaysFile)));
        QFile::setPermissions(f.at("Adatok"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (!asUser.impossible.isEmpty())
        GTEST_SKIP() << "read-only case: " << asUser.impossible.toStdString();
}

TEST(DailyLogFailure, RecordAfterAFailedStartOfDayStartsTheFileWithItsHeader)
{
    LogFixture f;
    {
        FileSizeLimit noRoom(10);
        ASSERT_TRUE(noRoom.ok());
        f.log.createTodaysFile();
    }
    EXPECT_EQ(f.write("Dravon5-2", Answered2), NoFailure);
    EXPECT_EQ(ReadBytes(f.at(TodaysName)), FileStart + CrLfLines({Record1}));
}

// The log gives the first message; whoever stops the program on it follows
// it with this one, which the user has always been shown word for word.
TEST(DailyLogFailure, TheSecondMessageSaysTheResultFileCannotBeReached)
{
    EXPECT_EQ(LogUnreachableMessage,
              QString::fromUtf8("Az eredmeny fájl nem érhető el! Kérem ellenőrizze, hogy a fájl elérhető legyen!"));
}
