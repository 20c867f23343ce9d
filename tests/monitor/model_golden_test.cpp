// Every model in both MIB generations, end to end through the monitor: the
// requests a device gets and their order, the grid row it is shown in
// (texts and colours) and the log line it leaves, when it answers and when
// it falls silent. The expectations are written out whole, not derived from
// the model table, so a change of the table shows here.
#include "log/log_format.h"
#include "monitor/monitor.h"
#include "polling/device_identification.h"
#include "polling/device_models.h"
#include "snmp/snmp_message.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/print_to.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Row = std::array<const char*, GridColumns>;

// One model in one generation: what the device answers, and what must come of it on the wire, in
// the grid and in the log. The name also becomes the test's name.
struct GoldenCase {
    const char* name;
    const char* description;
    const char* objectId;
    // The readout's object identifiers and what the device answers to each,
    // in the order they must be asked: a number in tenths or a sensor name.
    std::vector<std::pair<const char*, const char*>> readout;
    Row readingRow;       // '.' stands for the locale's decimal separator
    const char* logValues;
    Row failureRow;
    const char* failureLogValues;
};

// Prefixes that the compiler joins to the literal after them, so OLD "3.2.0" is
// 1.3.6.1.4.1.17095.4.1.3.2.0. The dot at the end is part of the join.
#define OLD "1.3.6.1.4.1.17095.4.1."
#define NEW "1.3.6.1.4.1.43007.2.1.1."

// Values are sent in tenths, so "215" is shown as 21.5 and "-27" as -2.7. The description names
// the model, written with a hyphen or a dot. The two humidity cases have the same description, so
// only the object identifier, under 17095 or 43007, can tell the generations apart. The texts are
// compared to the last space: " -- " and " --  " are different cells.
const GoldenCase Cases[] = {
    {"two sensors, old", "Thermo <Dravon5-2> v1", "1.3.6.1.4.1.17095.1.2",
     {{OLD "3.2.0", "215"}, {OLD "3.3.0", "-27"}, {OLD "4.2.0", "Bal"}, {OLD "4.3.0", "Jobb"}},
     {"Gep", "Bal", "---", "21.5 C\xB0", "Jobb", "-2.7 C\xB0", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ",
      " OK "},
     "21.5;-2.7",
     {"---", "--- C\xB0", "---", "--- C\xB0", "---", " -- ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ",
      " --  ", " Hiba! "},
     "---;--- C\xB0"},
    {"two sensors, new", "<Dravon5.2>", "1.3.6.1.4.1.43007.7",
     {{NEW "1.1.1.1.0", "215"}, {NEW "1.1.2.1.0", "227"}, {NEW "2.1.1.0", "Bal"}, {NEW "2.1.2.0", "Jobb"}},
     {"Gep", "Bal", "---", "21.5 C\xB0", "Jobb", "22.7 C\xB0", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ",
      " OK "},
     "21.5;22.7",
     {"---", "--- C\xB0", "---", "--- C\xB0", "---", " -- ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ",
      " --  ", " Hiba! "},
     "---;--- C\xB0"},
    {"humidity, old", "<Dravon5-RH>", "1.3.6.1.4.1.17095.3",
     {{OLD "3.1.0", "456"}, {OLD "3.2.0", "215"}, {OLD "3.3.0", "227"}, {OLD "4.1.0", "Bent"}, {OLD "4.2.0", "Kint"}},
     {"Gep", "Bent", "45.6 %", "21.5 C\xB0", "Kint", "22.7 C\xB0", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ",
      " -- ", " OK "},
     "45.6;21.5;22.7",
     {"---", "--- %", "--- C\xB0", "---", "--- C\xB0", "---", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ",
      " --  ", " Hiba! "},
     "---;--- %;--- C\xB0"},
    {"humidity, new", "<Dravon5-RH>", "1.3.6.1.4.1.43007.3",
     {{NEW "1.1.1.2.0", "456"}, {NEW "1.1.1.1.0", "215"}, {NEW "1.1.2.1.0", "227"}, {NEW "2.1.1.0", "Bent"},
      {NEW "2.1.2.0", "Kint"}},
     {"Gep", "Bent", "45.6 %", "21.5 C\xB0", "Kint", "22.7 C\xB0", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ",
      " -- ", " OK "},
     "45.6;21.5;22.7",
     {"---", "--- %", "--- C\xB0", "---", "--- C\xB0", "---", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ",
      " --  ", " Hiba! "},
     "---;--- %;--- C\xB0"},
    {"four sensors, old", "<Dravon5-4>", "1.3.6.1.4.1.17095.4",
     {{OLD "3.2.0", "211"}, {OLD "3.3.0", "222"}, {OLD "3.4.0", "233"}, {OLD "3.5.0", "244"}, {OLD "4.2.0", "A"},
      {OLD "4.3.0", "B"}, {OLD "4.4.0", "C"}, {OLD "4.5.0", "D"}},
     {"Gep", "A", "21.1 C\xB0", "B", "22.2 C\xB0", "C", "23.3 C\xB0", "D", "24.4 C\xB0", " -- ", " -- ", " -- ", " -- ",
      " OK "},
     "21.1;22.2;23.3;24.4",
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", " --  ", " --  ",
      " --  ", " --  ", " Hiba! "},
     "---;--- C\xB0;---;--- C\xB0"},
    {"four sensors, new", "<Dravon5.4>", "1.3.6.1.4.1.43007.4",
     {{NEW "1.1.1.1.0", "211"}, {NEW "1.1.2.1.0", "222"}, {NEW "1.1.3.1.0", "233"}, {NEW "1.1.4.1.0", "244"},
      {NEW "2.1.1.0", "A"}, {NEW "2.1.2.0", "B"}, {NEW "2.1.3.0", "C"}, {NEW "2.1.4.0", "D"}},
     {"Gep", "A", "21.1 C\xB0", "B", "22.2 C\xB0", "C", "23.3 C\xB0", "D", "24.4 C\xB0", " -- ", " -- ", " -- ", " -- ",
      " OK "},
     "21.1;22.2;23.3;24.4",
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", " --  ", " --  ",
      " --  ", " --  ", " Hiba! "},
     "---;--- C\xB0;---;--- C\xB0"},
    {"six sensors, old", "<Dravon5-6>", "1.3.6.1.4.1.17095.6",
     {{OLD "3.2.0", "211"}, {OLD "3.3.0", "222"}, {OLD "3.4.0", "233"}, {OLD "3.5.0", "244"}, {OLD "3.6.0", "255"},
      {OLD "3.7.0", "266"}, {OLD "4.2.0", "A"}, {OLD "4.3.0", "B"}, {OLD "4.4.0", "C"}, {OLD "4.5.0", "D"},
      {OLD "4.6.0", "E"}, {OLD "4.7.0", "F"}},
     {"Gep", "A", "21.1 C\xB0", "B", "22.2 C\xB0", "C", "23.3 C\xB0", "D", "24.4 C\xB0", "E", "25.5 C\xB0", "F",
      "26.6 C\xB0", " OK "},
     "21.1;22.2;23.3;24.4;25.5;26.6",
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---",
      "--- C\xB0", " Hiba! "},
     "---;--- C\xB0;---;--- C\xB0;---;--- C\xB0"},
    {"six sensors, new", "<Dravon5.6>", "1.3.6.1.4.1.43007.6",
     {{NEW "1.1.1.1.0", "211"}, {NEW "1.1.2.1.0", "222"}, {NEW "1.1.3.1.0", "233"}, {NEW "1.1.4.1.0", "244"},
      {NEW "1.1.5.1.0", "255"}, {NEW "1.1.6.1.0", "266"}, {NEW "2.1.1.0", "A"}, {NEW "2.1.2.0", "B"},
      {NEW "2.1.3.0", "C"}, {NEW "2.1.4.0", "D"}, {NEW "2.1.5.0", "E"}, {NEW "2.1.6.0", "F"}},
     {"Gep", "A", "21.1 C\xB0", "B", "22.2 C\xB0", "C", "23.3 C\xB0", "D", "24.4 C\xB0", "E", "25.5 C\xB0", "F",
      "26.6 C\xB0", " OK "},
     "21.1;22.2;23.3;24.4;25.5;26.6",
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---",
      "--- C\xB0", " Hiba! "},
     "---;--- C\xB0;---;--- C\xB0;---;--- C\xB0"},
};

// A text with '.' as the locale's decimal separator, the way readings are
// written.
Text Localised(const char* text)
{
    // Turns "21.5" into "21,5" where the locale has a comma. Every dot is replaced, so it must not
    // be given a text such as a host address.
    return Text(text).replace('.', QLocale::system().decimalPoint().toLatin1());
}

// Judges by the first character alone, which is enough for the answers above: "-27" and "215" are
// values, "Bal" is a name. A sensor name starting with a digit or a minus sign would be taken for
// a value, and an empty text counts as a name.
bool IsNumber(const char* text)
{
    return text[0] == '-' || (text[0] >= '0' && text[0] <= '9');
}

// The request as it goes over the wire with the community "public", the one ip.ini gives below.
// Comparing it with what the agent received works because the same object identifier gives the
// same bytes each time.
ByteVector Request(const std::string& oid)
{
    ByteVector bytes;
    EXPECT_TRUE(EncodeGetRequest("public", oid, bytes));
    return bytes;
}

class ModelGolden : public ::testing::TestWithParam<GoldenCase> {};

} // namespace

TEST_P(ModelGolden, RequestsRowAndLogLine)
{
    const GoldenCase& c = GetParam();
    ScriptedAgent::Values values{{SysNameOid, OctetString("Gep")},
                                 {SysDescrOid, OctetString(c.description)},
                                 {SysObjectIdOid, ObjectId(c.objectId)}};
    // Every poll begins with the three identification requests, and the readout follows in the
    // table's order. The answers are looked up by identifier, so this list alone holds the order
    // that is checked.
    std::vector<ByteVector> requests{Request(SysNameOid), Request(SysDescrOid), Request(SysObjectIdOid)};
    for (const auto& [oid, answer] : c.readout) {
        // Values go out as SNMP integers and names as octet strings, as the readout expects of
        // each.
        values[oid] = IsNumber(answer) ? Integer(std::stoi(answer)) : OctetString(answer);
        requests.push_back(Request(oid));
    }
    ScriptedAgent agent(values);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder in which the log file is looked for at the end.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Adatok")));
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n");
    WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
    WriteFile(dir.filePath("config.ini"), "1\r\n");

    // A clock the test controls: it stands still through both polls, so both log records carry the
    // same stamp.
    TestClock clock(QDateTime(QDate(2026, 12, 15), QTime(10, 0, 0)));
    TestMonotonicClock monotonic;
    Monitor monitor(PathBytes(dir.path()), clock, monotonic);
    // The silent device is given up after 300 ms, and the short tick brings the second poll soon
    // after the first.
    monitor.setReceiveTimeout(300);
    monitor.setTickInterval(20);
    std::vector<GridRow> rows;
    // Connected before start() so that no change is missed. Row 0 is the heading, so row 1 is the
    // only device's row, and the last entry is what the grid shows.
    QObject::connect(&monitor, &Monitor::rowChanged, [&rows](int row, const GridRow& contents) {
        if (row == 1)
            rows.push_back(contents);
    });
    QSignalSpy polls(&monitor, &Monitor::pollFinished);
    ASSERT_TRUE(monitor.start());

    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 1; }, 10000));
    // The whole list is compared after the first poll, so a request that is missing, extra,
    // repeated or out of order fails the test.
    EXPECT_EQ(agent.received(), requests);
    ASSERT_FALSE(rows.empty());
    GridRow expected;
    for (int column = 0; column < GridColumns; ++column) {
        // Only the reading row goes through Localised(); the failure row further down has no
        // decimals and is compared as written.
        expected.texts[column] = Localised(c.readingRow[column]);
        expected.styles[column] = CellStyles::Normal;
    }
    EXPECT_EQ(rows.back().texts, expected.texts);
    EXPECT_EQ(rows.back().styles, expected.styles);

    // The device falls silent: the placeholder row in red on silver, and
    // its placeholders in its record.
    agent.setFault(Fault::Silent);
    // The second poll meets the silent device. It has no name or model to go by from its own
    // answers, yet the row keeps the placeholders of the model seen before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls.count() >= 2; }, 10000));
    for (int column = 0; column < GridColumns; ++column) {
        expected.texts[column] = c.failureRow[column];
        expected.styles[column] = CellStyles::Failed;
    }
    // Its name is "---": the first cell names its host instead.
    EXPECT_EQ(c.failureRow[0], NoValue);
    expected.texts[0] = "127.0.0.1";
    EXPECT_EQ(rows.back().texts, expected.texts);
    EXPECT_EQ(rows.back().styles, expected.styles);
    // Stopped before the log is read, so no third poll can add a record to the two expected.
    monitor.stop();

    // The stamp and the file's name are made with the log's own functions and the system's locale,
    // so the test holds in any locale. What it checks by hand is the order and the values.
    const QLocale locale = QLocale::system();
    const QDateTime at = clock.now();
    const QByteArray stamp = LogDateText(locale, at.date()).toUtf8() + ";" + LogTimeText(locale, at.time()).toUtf8();
    const QString file = QDir(dir.filePath("Adatok")).filePath(LogFileName(LogDateText(locale, at.date())));
    // The header, an empty line, then one record for each poll. For the first case these are the
    // stamp with 21.5;-2.7 and the same stamp with the placeholders.
    EXPECT_EQ(ReadFile(file), LogHeader + "\r\n\r\n" + stamp + ";" + Localised(c.logValues) + "\r\n" + stamp + ";" +
                                  c.failureLogValues + "\r\n");
}

// Makes one test of each case, so a failure names the model and generation it belongs to.
INSTANTIATE_TEST_SUITE_P(EveryModelAndGeneration, ModelGolden, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string name;
                             // GoogleTest takes only letters, digits and underscores in a name, so
                             // "two sensors, old" becomes two_sensors__old. Case names must still
                             // differ after this. The cast is needed because isalnum is undefined
                             // for negative characters.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// The model table is the one place a model is described: each model's
// values sit in the columns its reading row shows them in, and each value
// has a name slot that the readout fills.
TEST(ModelTable, EveryValueHasItsColumnAndItsSlots)
{
    for (const DeviceModel& model : DeviceModels()) {
        SCOPED_TRACE(model.name);
        // Both generations fill the same slots, so their readouts must be equally long. The slot
        // checks below look only at the new one.
        EXPECT_EQ(model.readoutOld.size(), model.readoutNew.size());
        EXPECT_EQ(static_cast<int>(model.values.size()), model.loggedSlots);
        // Sensors count from 1, as do the slots, hence the - 1 at each index.
        for (int sensor = 1; sensor <= static_cast<int>(model.values.size()); ++sensor) {
            const ValueSource& source = model.values[static_cast<std::size_t>(sensor - 1)];
            EXPECT_GE(model.valueColumn(sensor), 1) << sensor;
            EXPECT_LE(source.valueSlot, static_cast<int>(model.readoutNew.size())) << sensor;
            EXPECT_LE(source.nameSlot, static_cast<int>(model.readoutNew.size())) << sensor;
            // A slot's number is its place in the readout: the step that fills a value must read
            // tenths, and the one that fills its name must read text.
            EXPECT_EQ(model.readoutNew[static_cast<std::size_t>(source.valueSlot - 1)].kind, QueryKind::Tenths);
            EXPECT_EQ(model.readoutNew[static_cast<std::size_t>(source.nameSlot - 1)].kind, QueryKind::Text);
        }
        // Sensor numbers just outside the range, 0 and one past the last, have no column and give
        // -1.
        EXPECT_EQ(model.valueColumn(0), -1);
        EXPECT_EQ(model.valueColumn(static_cast<int>(model.values.size()) + 1), -1);
        // A marker is recognised in the middle of a longer description, not only when it stands
        // alone.
        EXPECT_EQ(ModelFromDescription(Text("x ") + model.markers[0] + " y"), Text(model.name));
    }
}
