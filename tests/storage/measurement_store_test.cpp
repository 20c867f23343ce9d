// The writer thread: polls handed over without waiting, a locked database
// and a full disk told once, the polls that waited written afterwards.
#include "storage/measurement_store.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/unprivileged_user.h"
#include "tests/storage/store_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace {

// A poll of n six-sensor devices.
StoredPoll BigPoll(qint64 at, int devices = 20)
{
    StoredPoll poll{at, 10, {}};
    for (int line = 0; line < devices; ++line) {
        StoredTurn turn = AnsweredTurn(at, line, QStringLiteral("10.0.1.%1").arg(line), 20.5, 21.5);
        turn.model = QStringLiteral("Dravon5-6");
        for (int sensor = 3; sensor <= 6; ++sensor)
            turn.readings.push_back({sensor, false, QStringLiteral("S%1").arg(sensor), 20.0 + sensor + at % 7});
        poll.turns.push_back(std::move(turn));
    }
    return poll;
}

struct StoreUnderTest {
    explicit StoreUnderTest(const QString& file, StoreOptions options = {50, 20, 20})
        : store(PathBytes(file), StoreSettings{}, options), written(&store, &MeasurementStore::written),
          failed(&store, &MeasurementStore::failed), recovered(&store, &MeasurementStore::recovered)
    {
    }
    bool waitForWritten(int count) { return QTest::qWaitFor([&] { return written.count() >= count; }, 10000); }

    MeasurementStore store;
    QSignalSpy written;
    QSignalSpy failed;
    QSignalSpy recovered;
};

TEST(MeasurementStore, WritesPollsInTheOrderTheyCame)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    StoreUnderTest s(file);
    for (int poll = 0; poll < 5; ++poll)
        s.store.add(BigPoll(1000 + poll * 10, 2));
    ASSERT_TRUE(s.waitForWritten(5));
    EXPECT_EQ(s.written.at(4).at(0).toLongLong(), 1040);
    EXPECT_EQ(Rows(file, "SELECT group_concat(at, ' ') FROM (SELECT at FROM poll ORDER BY id)"),
              QStringList{"1000 1010 1020 1030 1040"});
    EXPECT_EQ(s.failed.count(), 0);
}

// Someone has the database open in a browser and holds its write lock:
// told once, naming the file; the polls wait and go in once it is free.
TEST(MeasurementStore, ALockedDatabaseIsToldOnceAndWaitingPollsGoInLater)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    StoreUnderTest s(file);
    s.store.add(BigPoll(1000));
    ASSERT_TRUE(s.waitForWritten(1));

    auto browser = std::make_unique<SqliteConnection>();
    ASSERT_FALSE(browser->open(file.toUtf8(), false, 0));
    ASSERT_FALSE(browser->execute("BEGIN IMMEDIATE"));
    for (int poll = 1; poll <= 3; ++poll)
        s.store.add(BigPoll(1000 + poll * 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.failed.count() > 0; }, 10000));
    const QString message = s.failed.at(0).at(0).toString();
    EXPECT_TRUE(message.contains(file)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("zárolja"))) << message.toStdString();
    s.store.add(BigPoll(1040));
    EXPECT_EQ(s.written.count(), 1);

    ASSERT_FALSE(browser->execute("ROLLBACK"));
    browser.reset();
    ASSERT_TRUE(s.waitForWritten(5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.recovered.count() == 1; }, 10000));
    EXPECT_EQ(s.failed.count(), 1);
    EXPECT_EQ(Rows(file, "SELECT count(*), sum(turns) FROM poll"), QStringList{"5|100"});
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM reading"), QStringList{"600"});
}

// The disk fills up (a file size limit stands in for it): told once, and
// the polls that waited are written when there is room again.
TEST(MeasurementStore, AFullDiskIsToldOnceAndWaitingPollsGoInLater)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    StoreUnderTest s(file);
    s.store.add(BigPoll(1000));
    ASSERT_TRUE(s.waitForWritten(1));
    {
        // Neither the database nor its journal may grow by a byte.
        const qint64 largest = std::max(QFileInfo(file).size(), QFileInfo(file + "-wal").size());
        FileSizeLimit limit{rlim_t(largest)};
        ASSERT_TRUE(limit.ok());
        for (int poll = 1; poll <= 3; ++poll)
            s.store.add(BigPoll(1000 + poll * 10));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.failed.count() > 0; }, 10000));
        EXPECT_EQ(s.written.count(), 1);
    }
    const QString message = s.failed.at(0).at(0).toString();
    EXPECT_TRUE(message.contains(file)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("megtelt a lemez"))) << message.toStdString();
    ASSERT_TRUE(s.waitForWritten(4));
    EXPECT_EQ(s.failed.count(), 1);
    EXPECT_EQ(Rows(file, "PRAGMA integrity_check"), QStringList{"ok"});
    EXPECT_EQ(Rows(file, "SELECT count(*), sum(turns) FROM poll"), QStringList{"4|80"});
}

// The log folder is read-only (the database cannot even be made): told
// once, and the waiting polls go in once the folder can be written.
TEST(MeasurementStore, AReadOnlyFolderIsToldOnceAndWaitingPollsGoInLater)
{
    DRAVON_RUN_AS_UNPRIVILEGED_USER();
    QTemporaryDir dir;
    const QString folder = dir.filePath("Adatok");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QFile::Permissions writable = QFile::permissions(folder);
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    const QString file = folder + "/meresek.sqlite";
    StoreUnderTest s(file);
    s.store.add(BigPoll(1000, 2));
    s.store.add(BigPoll(1010, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.failed.count() > 0; }, 10000));
    const QString message = s.failed.at(0).at(0).toString();
    EXPECT_TRUE(message.contains(file)) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("csak olvasható"))) << message.toStdString();
    EXPECT_EQ(s.written.count(), 0);

    ASSERT_TRUE(QFile::setPermissions(folder, writable));
    ASSERT_TRUE(s.waitForWritten(2));
    EXPECT_EQ(s.failed.count(), 1);
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM poll"), QStringList{"2"});
}

// The queue is bounded: while the database cannot be written the oldest
// waiting polls give way, and that is told once.
TEST(MeasurementStore, AFullQueueDropsTheOldestWaitingPolls)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    StoreUnderTest s(file, StoreOptions{3, 20, 20});
    s.store.add(BigPoll(1000, 1));
    ASSERT_TRUE(s.waitForWritten(1));
    auto browser = std::make_unique<SqliteConnection>();
    ASSERT_FALSE(browser->open(file.toUtf8(), false, 0));
    ASSERT_FALSE(browser->execute("BEGIN IMMEDIATE"));
    s.store.add(BigPoll(1010, 1));
    // The writer holds the first waiting poll; three more fill the queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.store.waiting() == 0; }, 10000));
    for (int poll = 2; poll <= 7; ++poll)
        s.store.add(BigPoll(1000 + poll * 10, 1));
    EXPECT_EQ(s.store.waiting(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.failed.count() >= 2; }, 10000));
    browser.reset();
    ASSERT_TRUE(s.waitForWritten(5));
    EXPECT_EQ(s.failed.count(), 2);
    EXPECT_EQ(Rows(file, "SELECT group_concat(at, ' ') FROM (SELECT at FROM poll ORDER BY id)"),
              QStringList{"1000 1010 1050 1060 1070"});
}

TEST(MeasurementStore, RefusesANewerDatabaseForGoodAndTellsSo)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    {
        SqliteConnection db;
        ASSERT_FALSE(db.open(file.toUtf8(), false, 0));
        ASSERT_FALSE(db.execute("CREATE TABLE schema_version(version INTEGER); INSERT INTO schema_version VALUES(7)"));
    }
    StoreUnderTest s(file);
    s.store.add(BigPoll(1000, 1));
    s.store.add(BigPoll(1010, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.failed.count() > 0; }, 10000));
    EXPECT_TRUE(s.failed.at(0).at(0).toString().contains(QStringLiteral("újabb változata")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.store.waiting() == 0; }, 10000));
    EXPECT_EQ(s.written.count(), 0);
    EXPECT_EQ(Rows(file, "SELECT version FROM schema_version"), QStringList{"7"});
}

} // namespace
