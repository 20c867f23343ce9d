// The rows a poll leaves in the database, the identity of devices across
// restarts and edits of ip.ini, and the files the writer must not touch.
#include "storage/measurement_db.h"
#include "tests/support/polled_turn.h"
#include "storage/measurement_reader.h"
#include "storage/turn_record.h"
#include "tests/storage/store_fixture.h"
#include "tests/storage/version3_database.h"

#include <QFile>
#include <QTimeZone>

namespace {

// Fills the slots from the front, and those past the end of the list stay value-initialized. The
// index is not checked, so the list must not be longer than the slots. The order is the device's
// name, the values, then the sensor names: "Szerver", "21,5", "-3,25", "Bent", "Kint".
ReadingSlots Filled(std::initializer_list<const char*> texts)
{
    ReadingSlots filled{};
    std::size_t index = 0;
    for (const char* text : texts)
        filled[index++] = text;
    return filled;
}

// The time is fixed at 2026-12-15 10:00:05 UTC, which the expected rows hold as 1797328805. A test
// that needs a later turn moves the time of the stored turn itself.
DeviceTurn Turn(int line, bool answered, const char* model, ReadingSlots readings)
{
    DeviceTurn turn;
    turn.device = line;
    turn.answered = answered;
    turn.model = model;
    turn.generation = "new";
    turn.readings = std::move(readings);
    turn.at = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 5), QTimeZone::utc());
    return AsPolled(turn);
}

const DeviceAddress Address{"10.0.0.7", "public", "161"};

struct TurnCase {
    const char* what;
    DeviceTurn turn;
    const char* error;           // told by the poll after the turn, or nullptr
    QStringList turnRow;         // line|at|outcome|name|model|generation|error
    QStringList readingRows;     // number|unit|name|value
};

// A silent turn has no identity, so an inner join would lose its row; the LEFT JOIN keeps it and
// coalesce marks the absent fields with ∅. The expected rows show the outcomes as 0 for answered,
// 1 for silent and 2 for an error.
const QString TurnRows =
    QStringLiteral("SELECT t.line, t.at, t.outcome, coalesce(i.name, '∅'), coalesce(i.model, '∅'), "
                   "coalesce(i.generation, '∅'), t.error FROM turn t LEFT JOIN identity i ON i.id = t.identity_id");
// The rows are compared as a list, so their order must be fixed. There is no filter on the turn:
// the query suits a file that holds a single one.
const char* ReadingRows = "SELECT s.number, s.unit, s.name, r.value FROM reading r JOIN sensor s ON s.id = r.sensor_id "
                          "ORDER BY s.number";

class TurnRowsTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(TurnRowsTest, StoresExactRows)
{
    const TurnCase& c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    MeasurementDb db(file.toUtf8(), 900);
    StoredTurn turn = StoredTurnOf(c.turn, Address);
    // The error is laid over the finished turn, so the name, model and readings polled before it
    // stay and must still reach the database.
    if (c.error) {
        turn.outcome = TurnOutcome::Error;
        turn.error = QString::fromUtf8(c.error);
    }
    ASSERT_FALSE(db.write(PollOf(turn.at, {turn})));
    EXPECT_EQ(Rows(file, TurnRows.toUtf8().constData()), c.turnRow);
    EXPECT_EQ(Rows(file, ReadingRows), c.readingRows);
    EXPECT_EQ(Rows(file, "SELECT host, port FROM device"), QStringList{"10.0.0.7|161"});
    // PollOf got no period here, and 10 is what it then stores.
    EXPECT_EQ(Rows(file, "SELECT at, period, turns FROM poll"), QStringList{"1797328805|10|1"});
}

// Decimal commas become points, and a value of "---" becomes a NULL reading while its sensor row
// is still made. In the humidity model the first sensor name serves two sensors: 45,5 is stored as
// sensor 1 in % and 20,1 as sensor 2 in C, both under the fifth slot's name. A silent turn leaves
// no readings, and neither does an unknown model, though that one keeps its identity.
INSTANTIATE_TEST_SUITE_P(
    Turns, TurnRowsTest,
    ::testing::Values(
        TurnCase{"answered", Turn(0, true, "Dravon5-2", Filled({"Szerver", "21,5", "-3,25", "Bent", "Kint"})), nullptr,
                 {"0|1797328805|0|Szerver|Dravon5-2|new|∅"},
                 {"1|C|Bent|21.5", "2|C|Kint|-3.25"}},
        TurnCase{"answered with a missing value",
                 Turn(2, true, "Dravon5-2", Filled({"Szerver", "---", "22,0", "---", "Kint"})), nullptr,
                 {"2|1797328805|0|Szerver|Dravon5-2|new|∅"},
                 {"1|C|---|∅", "2|C|Kint|22.0"}},
        TurnCase{"the humidity model, in UTF-8 from Windows-1250 names",
                 Turn(1, true, "Dravon5-RH", Filled({"Gépterem", "45,5", "20,1", "19,9", "Terem \xE1llv\xE1ny", "Kint"})),
                 nullptr, {"1|1797328805|0|Gépterem|Dravon5-RH|new|∅"},
                 {"1|%|Terem állvány|45.5", "2|C|Terem állvány|20.1", "3|C|Kint|19.9"}},
        TurnCase{"silent", Turn(0, false, "---", Filled({"---", "---", "--- C\xB0", "---", "--- C\xB0", "---"})),
                 nullptr, {"0|1797328805|1|∅|∅|∅|∅"}, {}},
        TurnCase{"an error ended it", Turn(0, true, "Dravon5-2", Filled({"Szerver", "---", "---", "---", "---"})),
                 "Hibás port: x", {"0|1797328805|2|Szerver|Dravon5-2|new|Hibás port: x"},
                 {"1|C|---|∅", "2|C|---|∅"}},
        TurnCase{"an unknown model answered", Turn(0, true, "Valami más", Filled({"Szerver"})), nullptr,
                 {"0|1797328805|0|Szerver|Valami más|new|∅"}, {}}),
    [](const ::testing::TestParamInfo<TurnCase>& info) { return "Case" + std::to_string(info.index); });

TEST(MeasurementDb, DeviceSwappedForAnotherModelKeepsItsIdentityWithNewSensors)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    MeasurementDb db(file.toUtf8(), 900);
    StoredTurn two = StoredTurnOf(Turn(0, true, "Dravon5-2", Filled({"A", "1,0", "2,0", "Bent", "Kint"})), Address);
    StoredTurn rh = StoredTurnOf(Turn(0, true, "Dravon5-RH", Filled({"A", "50,0", "3,0", "4,0", "Bent", "Kint"})),
                                 Address);
    // Both turns were made with the same fixed time; ten seconds more puts the swap into a poll of
    // its own.
    rh.at += 10;
    ASSERT_FALSE(db.write(PollOf(two.at, {two})));
    ASSERT_FALSE(db.write(PollOf(rh.at, {rh})));
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM device"), QStringList{"1"});
    // Sensor 1 is a temperature before the swap and a humidity after it. The older reading must
    // still join to a sensor in C, so the swap may not rewrite the sensor rows already there.
    EXPECT_EQ(Rows(file, "SELECT t.at, i.model, s.number, s.unit, s.name, r.value FROM reading r "
                         "JOIN turn t ON t.id = r.turn_id JOIN identity i ON i.id = t.identity_id "
                         "JOIN sensor s ON s.id = r.sensor_id ORDER BY t.at, s.number"),
              (QStringList{"1797328805|Dravon5-2|1|C|Bent|1.0", "1797328805|Dravon5-2|2|C|Kint|2.0",
                           "1797328815|Dravon5-RH|1|%|Bent|50.0", "1797328815|Dravon5-RH|2|C|Bent|3.0",
                           "1797328815|Dravon5-RH|3|C|Kint|4.0"}));
}

// A device is its host and port: moved to another line of ip.ini, it keeps
// its history across a restart; a new host is a new device.
TEST(MeasurementDb, DevicesKeepTheirIdentityAcrossRestartsAndEditedLines)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    {
        MeasurementDb db(file.toUtf8(), 900);
        ASSERT_FALSE(db.write(PollOf(100, {AnsweredTurn(100, 0, "10.0.0.1", 1, 2), AnsweredTurn(100, 1, "10.0.0.2", 3, 4)})));
    }
    MeasurementDb db(file.toUtf8(), 900);
    // The same host on another port has to count as a device of its own.
    StoredTurn otherPort = AnsweredTurn(110, 2, "10.0.0.1", 7, 8);
    otherPort.port = QStringLiteral("1161");
    ASSERT_FALSE(db.write(PollOf(110, {AnsweredTurn(110, 0, "10.0.0.2", 3, 4), AnsweredTurn(110, 1, "10.0.0.9", 5, 6),
                                       otherPort})));
    EXPECT_EQ(Rows(file, "SELECT d.host || ':' || d.port, group_concat(t.line || '@' || t.at, ' ') FROM device d "
                         "JOIN turn t ON t.device_id = d.id GROUP BY d.id ORDER BY d.id"),
              (QStringList{"10.0.0.1:161|0@100", "10.0.0.2:161|1@100 0@110", "10.0.0.9:161|1@110",
                           "10.0.0.1:1161|2@110"}));
    // The sensors of a device that moved are the same rows as before.
    EXPECT_EQ(Rows(file, "SELECT count(*) FROM sensor"), QStringList{"8"});
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need it. A failed one leaves this helper but not the test
// that called it, which runs on with the failure recorded.
void RunSql(const QString& file, const char* sql)
{
    SqliteConnection db;
    ASSERT_FALSE(db.open(file.toUtf8(), false, 1000));
    ASSERT_FALSE(db.execute(sql));
}

TEST(MeasurementDb, RefusesANewerSchemaAndLeavesItsFileAsItWas)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    {
        MeasurementDb db(file.toUtf8(), 900);
        ASSERT_FALSE(db.write(PollOf(100, {AnsweredTurn(100, 0, "10.0.0.1", 1, 2)})));
    }
    // Leaving WAL mode folds the journal into the main file and removes it. The bytes read next
    // are then the whole database, and a "-wal" file found later can only come from the refused
    // open.
    RunSql(file, "PRAGMA journal_mode=DELETE; UPDATE schema_version SET version = 99; CREATE TABLE later(x)");
    const QByteArray before = Bytes(file);

    MeasurementDb db(file.toUtf8(), 900);
    // There is no open() before this: write() opens the database by itself and hands on the reason
    // it could not.
    const std::optional<StoreFailure> failure = db.write(PollOf(200, {AnsweredTurn(200, 0, "10.0.0.1", 1, 2)}));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, StoreFailure::Kind::NewerSchema);
    EXPECT_FALSE(failure->passing());
    // Closed before the comparison, so that a change made as late as the closing would show too.
    db.close();
    EXPECT_EQ(Bytes(file), before);
    EXPECT_FALSE(QFile::exists(file + "-wal"));

    // Nor is it read: its rows may mean something else.
    MeasurementReader reader(file.toUtf8());
    const std::optional<QString> refused = reader.open();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("újabb változata"))) << refused->toStdString();
    EXPECT_EQ(Bytes(file), before);
}

TEST(MeasurementDb, RefusesAFileThatIsNoDatabase)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    // SQLite takes an empty file for a new database, so this one needs contents: 32 bytes 300
    // times, 9600 in all.
    const QByteArray text = QByteArray("Ez egy jegyzet, nem adatbázis.\n").repeated(300);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    // Closing flushes the text, so the database code meets the complete file.
    out.close();
    MeasurementDb db(file.toUtf8(), 900);
    const std::optional<StoreFailure> failure = db.open();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, StoreFailure::Kind::NotDatabase);
    EXPECT_EQ(Bytes(file), text);
}

// A version 1 database (no intervals yet) gets them, made from the raw
// readings it holds, and its version is raised.
TEST(MeasurementDb, MigratesAnOlderSchemaForward)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("meresek.sqlite");
    // With intervals of 900 s the polls at 900 and 910 share one and 1800 starts the next. Sensor
    // 1 gets count 2, minimum 1, mean (1 + 3) / 2 = 2 and maximum 3; the missing value of sensor 2
    // is not counted, which leaves it count 1 and mean 10.
    WriteVersion3(file, {PollOf(900, {AnsweredTurn(900, 0, "10.0.0.1", 1, std::nullopt)}),
                         PollOf(910, {AnsweredTurn(910, 0, "10.0.0.1", 3, 10)}),
                         PollOf(1800, {AnsweredTurn(1800, 0, "10.0.0.1", 5, 20)})});
    RunSql(file, "DROP TABLE aggregate; DROP TABLE event; UPDATE schema_version SET version = 1");

    MeasurementDb db(file.toUtf8(), 900);
    ASSERT_FALSE(db.open());
    // The version met on opening, still 1 although the file has been raised by now.
    EXPECT_EQ(db.foundVersion(), 1);
    db.close();
    EXPECT_EQ(Rows(file, "SELECT version FROM schema_version"), QStringList{QString::number(CurrentSchemaVersion)});
    EXPECT_EQ(Rows(file, "SELECT s.number, a.start, a.seconds, a.count, a.minimum, a.total / a.count, a.maximum "
                         "FROM aggregate a JOIN sensor s ON s.id = a.sensor_id ORDER BY s.number, a.start"),
              (QStringList{"1|900|900|2|1.0|2.0|3.0", "1|1800|900|1|5.0|5.0|5.0", "2|900|900|1|10.0|10.0|10.0",
                           "2|1800|900|1|20.0|20.0|20.0"}));
}

} // namespace
