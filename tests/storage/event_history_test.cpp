// The event history in the measurement database: written by the store's
// thread beside the polls, read back newest first and filtered, removed
// with the raw readings, made by the migration of an older file, and its
// CSV as a spreadsheet reads it.
#include "storage/event_csv.h"
#include "storage/measurement_db.h"
#include "storage/measurement_reader.h"
#include "storage/measurement_store.h"
#include "tests/storage/store_fixture.h"
#include "tests/storage/version3_database.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

StoredEvent Event(qint64 at, const char* kind, const QString& host, const QString& text = {})
{
    StoredEvent event;
    event.at = at;
    event.kind = QString::fromLatin1(kind);
    event.line = host.isEmpty() ? -1 : 0;
    event.host = host;
    event.text = text;
    return event;
}

// Returns void because ASSERT macros leave the function with a plain return. A failure here ends
// only this helper, and the calling test goes on.
void ExecuteSql(const QString& file, const char* sql)
{
    SqliteConnection db;
    ASSERT_FALSE(db.open(file.toUtf8(), false, 1000));
    ASSERT_FALSE(db.execute(sql));
}

} // namespace

TEST(EventHistory, WrittenByTheStoreReadNewestFirstAndKeptWithTheRawReadings)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    {
        // The events are handed over to the store's thread. The block destroys the store before
        // the reader opens the file, and the checks below count on everything queued being written
        // by then.
        MeasurementStore store(PathBytes::fromBytes(QFile::encodeName(file)), StoreSettings{1, 900});
        store.add(PollOf(1000, {AnsweredTurn(1000, 0, "10.0.0.1", 30, 20)}));
        StoredEvent raised = Event(1000, "alarm_raised", "10.0.0.1", QStringLiteral("Riasztás: túl magas érték: Őrház"));
        raised.sensor = 1;
        raised.level = QStringLiteral("critical");
        raised.value = 30;
        raised.bound = 25;
        store.addEvent(raised);
        StoredEvent acknowledged = Event(1100, "acknowledged", "10.0.0.1");
        acknowledged.who = QStringLiteral("Kovács Éva");
        acknowledged.text = QStringLiteral("=HYPERLINK(\"x\") hűtés javítva");
        store.addEvent(acknowledged);
        store.addEvent(Event(1200, "notification_failed", {}, QStringLiteral("127.0.0.1:25: elutasítva")));
        store.addEvent(Event(1300, "device_silent", "10.0.0.2"));
    }
    MeasurementReader reader(file.toUtf8());
    ASSERT_FALSE(reader.open());
    // The query gives start, end, host and limit; an empty host matches every event. Newest first
    // puts the event of 1300 at index 0 and the alarm of 1000 at index 3.
    const std::vector<StoredEvent> all = reader.events({0, 2000, {}, 100});
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].kind, "device_silent");
    EXPECT_EQ(all[1].kind, "notification_failed");
    EXPECT_EQ(all[2].who, QStringLiteral("Kovács Éva"));
    EXPECT_EQ(all[3].value, 30.0);
    EXPECT_EQ(all[3].bound, 25.0);
    EXPECT_EQ(all[3].text, QStringLiteral("Riasztás: túl magas érték: Őrház"));

    // The first query filters by host. The second shows that the start is included and the end is
    // not: 1100 is found, 1300 is not. The third shows that the limit keeps the newest events.
    const struct {
        EventQuery query;
        std::vector<qint64> times;
    } queries[] = {
        {{0, 2000, QStringLiteral("10.0.0.1"), 100}, {1100, 1000}},
        {{1100, 1300, {}, 100}, {1200, 1100}},
        {{0, 2000, {}, 2}, {1300, 1200}},
    };
    for (const auto& [query, times] : queries) {
        std::vector<qint64> found;
        for (const StoredEvent& event : reader.events(query))
            found.push_back(event.at);
        EXPECT_EQ(found, times) << query.host.toStdString() << " " << query.from << " " << query.limit;
    }

    const QByteArray bytes = EventsCsv(all, QLocale(QLocale::Hungarian), QTimeZone::utc());
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // The three bytes of the byte order mark are cut off so that the header can be compared from
    // its first letter.
    const QString csv = QString::fromUtf8(bytes.mid(3));
    EXPECT_TRUE(csv.startsWith(QStringLiteral("Idő;Esemény;Sor;Gép;Név;Érzékelő;Szint;Érték;Határ;Ki;Szöveg\r\n")));
    EXPECT_TRUE(csv.contains(QStringLiteral("1970-01-01T00:16:40+00:00;riasztás;1;10.0.0.1;;1;critical;30;25;;"
                                            "Riasztás: túl magas érték: Őrház\r\n")))
        << csv.toStdString();
    // A comment that would run as a formula is defused.
    EXPECT_TRUE(csv.contains(QStringLiteral(";Kovács Éva;\"'=HYPERLINK(\"\"x\"\") hűtés javítva\"\r\n")))
        << csv.toStdString();

    // Past the raw readings' days, the events go with them.
    MeasurementDb db(file.toUtf8(), 900);
    int removed = 0;
    // With the limit at 1150, the events of 1000 and 1100 go and those of 1200 and 1300 stay.
    ASSERT_FALSE(db.removeRawBefore(1150, 500, &removed));
    EXPECT_EQ(Rows(file, "SELECT at FROM event ORDER BY at"), (QStringList{"1200", "1300"}));
}

TEST(EventHistory, AnOlderDatabaseGetsItsTableByTheMigration)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    WriteVersion3(file, {PollOf(900, {AnsweredTurn(900, 0, "10.0.0.1", 1, 2)})});
    // Turns the version 3 file into an older one: without the event table and marked as version 2,
    // it makes the migration create the table.
    ExecuteSql(file, "DROP TABLE event; UPDATE schema_version SET version = 2");
    MeasurementDb db(file.toUtf8(), 900);
    ASSERT_FALSE(db.open());
    // The version found is the one before the migration, while the file itself holds the current
    // one afterwards.
    EXPECT_EQ(db.foundVersion(), 2);
    // Succeeds only if the migration has made the table dropped above.
    ASSERT_FALSE(db.writeEvents({Event(950, "config_reloaded", {})}));
    db.close();
    EXPECT_EQ(Rows(file, "SELECT version FROM schema_version"), QStringList{QString::number(CurrentSchemaVersion)});
    EXPECT_EQ(Rows(file, "SELECT kind FROM event"), QStringList{"config_reloaded"});
    // The readings written before are still there.
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM reading"), QStringList{"2"});
}
