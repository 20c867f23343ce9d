// The monitor's polls in the measurement database, and a database another
// program holds locked while polling and the daily log go on.
#include "log/log_format.h"
#include "monitor/monitor.h"
#include "polling/history_source.h"
#include "storage/sqlite_connection.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// Gives one line of ip.ini: host, community and the agent's own port. The closing CRLF lets SetUp
// join the lines of several devices by plain concatenation.
QByteArray StoredDeviceLine(const ScriptedAgent& agent)
{
    return "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n";
}

// Opens a connection of its own, so it sees what is in the file and not what the monitor still
// holds. The result is the first column of the first row. A failed open or an empty result comes
// back as bracketed text, which makes a comparison fail readably and which toInt() turns into 0.
QString One(const QString& file, const char* sql)
{
    SqliteConnection db;
    // open() gives something that tests true when it fails, so the plain call is the error branch.
    // The locking test's ASSERT_FALSE calls follow the same convention.
    if (db.open(file.toUtf8(), true, 2000))
        return QStringLiteral("(cannot open)");
    SqliteStatement query(db, sql);
    return query.step() ? query.string(0) : QStringLiteral("(no row)");
}

class MonitorStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Adatok")));
        WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
        WriteFile(dir.filePath("config.ini"), "1\r\n");
        WriteFile(dir.filePath("ip.ini"), StoredDeviceLine(first) + StoredDeviceLine(second));
        // The second agent answers nothing from the start, so each poll has one answered and one
        // silent turn. The short receive time-out below keeps that silence from slowing the polls.
        second.silenceAfter(0);
        monitor = std::make_unique<Monitor>(PathBytes(dir.path()), clock, monotonic);
        monitor->setReceiveTimeout(100);
        monitor->setTickInterval(20);
        monitor->setStoreOptions(StoreOptions{2000, 20, 20});
        QObject::connect(monitor.get(), &Monitor::warning, [this](const QString& text) { warnings << text; });
        // Each finished poll moves the wall clock on by one second. Polls therefore differ in
        // their times, and the chart test can tell them apart by whole seconds.
        QObject::connect(monitor.get(), &Monitor::pollFinished, [this] { clock.advance(1000); });
        polls = std::make_unique<QSignalSpy>(monitor.get(), &Monitor::pollFinished);
        stored = std::make_unique<QSignalSpy>(monitor.get(), &Monitor::pollStored);
    }

    QString db() const { return dir.filePath("Adatok/meresek.sqlite"); }
    // Counts the line ends in the log of the test clock's day. A file that cannot be opened gives
    // -1, which keeps it apart from an empty one with 0.
    int logLines() const
    {
        QFile file(dir.filePath("Adatok/" + LogFileName(LogDateText(QLocale::system(), clock.now().date()))));
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : -1;
    }

    // Members are destroyed in reverse order, so the folder, clocks and agents declared before the
    // monitor outlive it.
    QTemporaryDir dir;
    TestClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0), QTimeZone::utc())};
    TestMonotonicClock monotonic;
    ScriptedAgent first{NewThermometer(2, "Elso")};
    ScriptedAgent second{NewThermometer(4, "Masodik")};
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<QSignalSpy> polls;
    std::unique_ptr<QSignalSpy> stored;
    QStringList warnings;
};

} // namespace

TEST_F(MonitorStoreTest, EveryPollGoesIntoTheDatabaseInTheLogFolder)
{
    ASSERT_TRUE(monitor->start());
    EXPECT_EQ(monitor->storeFile(), PathBytes(db()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored->count() >= 2; }, 10000));
    monitor->stop();
    EXPECT_EQ(One(db(), "SELECT group_concat(t.line || ':' || t.outcome || ':' || coalesce(i.name, '-'), ' ') "
                        "FROM turn t LEFT JOIN identity i ON i.id = t.identity_id WHERE t.poll_id = 1"),
              QStringLiteral("0:0:Elso 1:1:-"));
    // Two polls of the two-sensor device make 2 x 2 = 4 readings; the silent device's turns add
    // none.
    EXPECT_EQ(One(db(), "SELECT count(*) FROM reading r JOIN turn t ON t.id = r.turn_id WHERE t.poll_id <= 2"),
              QStringLiteral("4"));
    // A device is stored once however many polls it takes part in, so two polls still give two
    // ports.
    EXPECT_EQ(One(db(), "SELECT group_concat(port, ' ') FROM device"),
              QString::number(first.port()) + ' ' + QString::number(second.port()));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST_F(MonitorStoreTest, ALockedDatabaseHoldsNothingUpAndGetsThePollsLater)
{
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored->count() >= 1; }, 10000));
    auto browser = std::make_unique<SqliteConnection>();
    ASSERT_FALSE(browser->open(db().toUtf8(), false, 0));
    // BEGIN IMMEDIATE takes SQLite's write lock without changing anything, and the open
    // transaction keeps it until this connection goes. The counts below are taken after it, as the
    // baseline for what happens under the lock.
    ASSERT_FALSE(browser->execute("BEGIN IMMEDIATE"));
    const int storedBefore = int(stored->count());
    const int pollsBefore = int(polls->count());
    const int linesBefore = logLines();

    // Three more polls with their log records while the database waits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls->count() >= pollsBefore + 3; }, 10000));
    EXPECT_GE(logLines(), linesBefore + 3);
    // Leaves room for one poll that was written before the lock was taken but told only
    // afterwards.
    EXPECT_LE(stored->count(), storedBefore + 1);
    // Three polls or more have found the database locked by now, yet there must be a single
    // warning, not one for each poll.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QDir::toNativeSeparators(db()))) << warnings[0].toStdString();

    // Closing the connection rolls back its open transaction and so releases the lock. The polls
    // are counted after that, and the stored count has to catch up with all of them, which shows
    // that none was dropped.
    browser.reset();
    const int allPolls = int(polls->count());
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored->count() >= allPolls; }, 10000));
    EXPECT_TRUE(warnings.last().contains(QStringLiteral("újra írható"))) << warnings.last().toStdString();
    // Whatever still waits is written before the monitor is gone.
    monitor.reset();
    // At least, not exactly: further polls may have ended while the test waited for the stored
    // count to catch up.
    EXPECT_GE(One(db(), "SELECT count(*) FROM poll").toInt(), allPolls);
    EXPECT_EQ(One(db(), "PRAGMA integrity_check"), QStringLiteral("ok"));
}

// The service keeps no readings in memory: its charts read the database and
// what the writer has not written yet. Asked as each poll ends, before the
// writer can have told it written, the answer already has that poll.
TEST_F(MonitorStoreTest, WithoutAHistoryInMemoryTheChartsHaveEveryPollUpToTheOneJustEnded)
{
    monitor->setKeepsHistory(false);
    EXPECT_FALSE(monitor->keepsHistory());
    std::vector<qint64> turns;   // the first device's turns, seconds
    // A record is told before its poll ends, so when the pollFinished handler below runs, the last
    // entry here is the poll just ended. That handler also relies on it when it takes front() and
    // back().
    QObject::connect(monitor.get(), &Monitor::recordWritten, [&](const DeviceTurn& turn) {
        if (turn.device == 0)
            turns.push_back(turn.at.toSecsSinceEpoch());
    });
    struct Answer {
        std::vector<qint64> asked;       // the turns there were when it was asked
        std::map<qint64, int> readings;  // sensor 1's readings by time
    };
    std::vector<std::optional<Answer>> answers;
    QObject::connect(monitor.get(), &Monitor::pollFinished, [&] {
        // The slot is made before the question is asked and is found again by index. An answer may
        // come after later polls have enlarged the vector, which would leave a reference to the
        // slot dangling.
        const std::size_t index = answers.size();
        answers.emplace_back();
        // A copy, because the list goes on growing while the answer is awaited, and the answer may
        // be judged only by the polls known when it was asked.
        const std::vector<qint64> asked = turns;
        monitor->historySource().read(
            0, (asked.front() - 10) * 1000, (asked.back() + 10) * 1000, 4000,
            [&answers, index, asked](std::vector<HistoryLine> lines) {
                Answer answer{asked, {}};
                // Points without a value are NaN and are skipped. The others are counted by second
                // and not just noted, so a reading delivered twice shows as a higher count.
                for (const HistoryLine& line : lines)
                    if (line.key.sensor == 1)
                        for (const HistoryPoint& point : line.points)
                            if (!std::isnan(point.value))
                                ++answer.readings[point.msecs / 1000];
                answers[index] = answer;
            },
            {});
    });
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return answers.size() >= 4 && std::all_of(answers.begin(), answers.end(), [](const auto& a) { return a.has_value(); }); },
        10000));
    monitor->stop();
    for (const std::optional<Answer>& answer : answers) {
        ASSERT_TRUE(answer.has_value());
        // Each poll known at the time of asking must be in the answer. If the first poll counts 1,
        // a later one taken both from the database and from the waiting records would count 2 and
        // fail.
        for (const qint64 at : answer->asked) {
            SCOPED_TRACE(at - answer->asked.front());
            ASSERT_TRUE(answer->readings.contains(at)) << "a poll missing from the chart";
            // The poll just ended counts as often as one long in the database.
            EXPECT_LE(answer->readings.at(at), answer->readings.at(answer->asked.front()));
        }
    }
}
