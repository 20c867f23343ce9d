// The sqlite3 queries the documentation gives its users, run on a
// database of the current version: they give what they gave on one of
// version 3 holding the same polls.
#include "storage/measurement_db.h"
#include "tests/storage/store_fixture.h"
#include "tests/storage/version3_database.h"

#include <QDateTime>

namespace {

// As docs/reference.md gives them, but for the sqlite3 command around.
constexpr const char* LastReadings = R"sql(
      SELECT d.host, s.number, s.name, r.value, datetime(t.at, 'unixepoch', 'localtime') AS time
      FROM device d
      JOIN turn t ON t.id = (SELECT id FROM turn WHERE device_id = d.id AND outcome = 0 ORDER BY at DESC LIMIT 1)
      JOIN reading r ON r.turn_id = t.id JOIN sensor s ON s.id = r.sensor_id
      ORDER BY d.host, s.number)sql";

// The 'utc' modifier reads the dates as local time, so this is the local day, without its closing
// midnight. Dividing the summed totals by the summed counts weights each interval by its readings:
// totals 4 of 2 and 5 of 1 give 3, not 3.5.
constexpr const char* DayMinimumAndMaximum = R"sql(
      SELECT d.host, s.number, s.name, min(a.minimum) AS lowest, max(a.maximum) AS highest,
             round(sum(a.total) / sum(a.count), 2) AS mean
      FROM aggregate a JOIN sensor s ON s.id = a.sensor_id JOIN device d ON d.id = s.device_id
      WHERE a.start >= strftime('%s', '2026-12-15', 'utc') AND a.start < strftime('%s', '2026-12-16', 'utc')
      GROUP BY d.id, s.number ORDER BY d.host, s.number)sql";

// Outcome 1 is a silent turn. The window is the 24 hours before now, not a calendar day, and has
// no upper end.
constexpr const char* SilentYesterday = R"sql(
      SELECT d.host, count(*) FROM turn t JOIN device d ON d.id = t.device_id
      WHERE t.outcome = 1 AND t.at >= strftime('%s', 'now', '-1 day') GROUP BY d.id)sql";

// Two devices through 2026-12-15 and the last hours: the second one
// silent every fifth poll and missing a value now and then.
std::vector<StoredPoll> ReadmePolls()
{
    std::vector<StoredPoll> polls;
    // Without a zone the text is local time, the same day the query for minimum and maximum picks.
    const qint64 day = QDateTime::fromString(QStringLiteral("2026-12-15T00:00:00"), Qt::ISODate).toSecsSinceEpoch();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int index = 0;
    // The index runs on through both loops, so the patterns of 5, 7 and 9 polls do not start again
    // with the second one.
    const auto add = [&](qint64 at) {
        StoredTurn first = AnsweredTurn(at, 0, QStringLiteral("10.0.6.1"), 20.0 + index % 9 / 10.0, 18.5);
        StoredTurn second = AnsweredTurn(at, 1, QStringLiteral("10.0.6.2"), std::nullopt, -3.0 - index % 4 / 10.0,
                                         QStringLiteral("Kert"));
        // Must come before the silent case, which empties the readings this line indexes. Poll 7
        // keeps a missing value; poll 35 is silent as well, and that wins.
        if (index % 7 != 0)
            second.readings[0].value = 4.0 + index % 5 / 10.0;
        if (index % 5 == 0) {
            second.outcome = TurnOutcome::Silent;
            second.name.clear();
            second.readings.clear();
        }
        polls.push_back(PollOf(at, {first, second}, 300));
        ++index;
    };
    // An hour more on either side of the day, which the day's query has to leave out.
    for (qint64 at = day - 3600; at < day + 86400 + 3600; at += 300)
        add(at);
    for (qint64 at = now - 6 * 3600; at < now - 60; at += 300)
        add(at);
    return polls;
}

TEST(ReadmeQueries, GiveOnTheCompactRowsWhatTheyGaveBefore)
{
    // Both files get the same polls, one through the writer and one in the version 3 layout, so a
    // difference in the results comes from the layout.
    QTemporaryDir dir;
    const QString current = dir.filePath("meresek.sqlite");
    const QString older = dir.filePath("regi.sqlite");
    const std::vector<StoredPoll> polls = ReadmePolls();
    {
        MeasurementDb db(current.toUtf8(), 900);
        for (const StoredPoll& poll : polls)
            ASSERT_FALSE(db.write(poll));
    }
    WriteVersion3(older, polls);
    ASSERT_EQ(Rows(current, "SELECT version FROM schema_version"), QStringList{QString::number(CurrentSchemaVersion)});

    const QStringList last = Rows(current, LastReadings);
    // Two devices with two sensors each. Without the count, two empty results would pass as equal.
    EXPECT_EQ(last.size(), 4);
    EXPECT_EQ(last, Rows(older, LastReadings));
    const QStringList day = Rows(current, DayMinimumAndMaximum);
    EXPECT_EQ(day.size(), 4);
    EXPECT_EQ(day, Rows(older, DayMinimumAndMaximum));
    const QStringList silent = Rows(current, SilentYesterday);
    EXPECT_EQ(silent, QStringList{"10.0.6.2|" + QString::number(
                                      std::count_if(polls.begin(), polls.end(), [](const StoredPoll& poll) {
                                          // Open upwards like the query, so polls later than now
                                          // count in both. The recent polls go back six hours, far
                                          // from the limit, so neither the added minute nor the
                                          // time passed since the query changes their count.
                                          return poll.at >= QDateTime::currentSecsSinceEpoch() - 86400 + 60
                                                 && poll.turns[1].outcome == TurnOutcome::Silent;
                                      }))});
    EXPECT_EQ(silent, Rows(older, SilentYesterday));
}

} // namespace
