// Raw readings for the days the settings keep, each interval's minimum,
// mean and maximum for good: a year of polls on the polls' own clock.
#include "storage/measurement_db.h"
#include "storage/measurement_store.h"
#include "tests/storage/store_fixture.h"

#include <QSignalSpy>
#include <QTest>

namespace {

constexpr qint64 Day = 86400;
constexpr qint64 Start = 1'767'225'600;   // 2026-01-01 00:00 UTC

// A year of polls every three hours, each value its time's hour of the
// day, so each day's interval holds 0, 3, ..., 21.
TEST(Retention, AYearKeepsRawReadingsOfTheLastDaysAndIntervalsOfAll)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    const int polls = 365 * 8;
    {
        MeasurementStore store(PathBytes(file), StoreSettings{10, 86400}, StoreOptions{polls, 20, 2000});
        QSignalSpy written(&store, &MeasurementStore::written);
        for (int poll = 0; poll < polls; ++poll) {
            const qint64 at = Start + poll * 3 * 3600;
            const double hour = double(at % Day / 3600);
            store.add(PollOf(at, {AnsweredTurn(at, 0, "10.0.0.1", hour, poll % 8 == 0 ? std::nullopt : std::optional(-hour))},
                             3 * 3600));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return written.count() == polls; }, 60000));
    }
    const qint64 last = Start + (polls - 1) * 3 * 3600;
    // The newest poll's time less ten days, give or take the hour between
    // two looks for old readings.
    const QStringList kept = Rows(file, "SELECT count(*), min(at), max(at) FROM poll");
    ASSERT_EQ(kept.size(), 1);
    const QStringList fields = kept[0].split('|');
    EXPECT_NEAR(fields[1].toLongLong(), last - 10 * Day, 3 * 3600);
    EXPECT_EQ(fields[2].toLongLong(), last);
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM turn WHERE poll_id NOT IN (SELECT id FROM poll)"), QStringList{"0"});
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM reading WHERE turn_id NOT IN (SELECT id FROM turn)"), QStringList{"0"});
    // Every day of the year has its interval per sensor.
    EXPECT_EQ(Rows(file, "SELECT s.number, count(*), min(a.minimum), max(a.maximum), min(a.total / a.count), "
                         "max(a.total / a.count), min(a.count), max(a.count) "
                         "FROM aggregate a JOIN sensor s ON s.id = a.sensor_id GROUP BY s.number"),
              (QStringList{"1|365|0.0|21.0|10.5|10.5|8|8", "2|365|-21.0|-3.0|-12.0|-12.0|7|7"}));
    EXPECT_EQ(Rows(file, "PRAGMA integrity_check"), QStringList{"ok"});
}

// A clock set back writes polls dated before older ones: those are kept
// until everything before them is old enough.
TEST(Retention, APollDatedBackIsNeverTakenForAnOldOne)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    MeasurementDb db(file.toUtf8(), 900);
    ASSERT_FALSE(db.write(PollOf(Start, {AnsweredTurn(Start, 0, "h", 1, 2)})));
    ASSERT_FALSE(db.write(PollOf(Start + 40 * Day, {AnsweredTurn(Start + 40 * Day, 0, "h", 1, 2)})));
    ASSERT_FALSE(db.write(PollOf(Start + Day, {AnsweredTurn(Start + Day, 0, "h", 1, 2)})));
    int removed = 0;
    ASSERT_FALSE(db.removeRawBefore(Start + 35 * Day, 500, &removed));
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(Rows(file, "SELECT at - 1767225600 FROM poll ORDER BY id"),
              (QStringList{QString::number(40 * Day), QString::number(Day)}));
}

} // namespace
