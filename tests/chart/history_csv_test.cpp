/*
 * Pins down the exact text of a device's history as CSV, first the quoting of a single field, then
 * a whole table compared byte for byte. CsvField is tried alone on texts that need care, while
 * HistoryCsv is given a ReadingHistory filled by hand, whose sensor names bring the same quoting
 * into the header row.
 */
#include "polling/history_csv.h"
#include "support/print_to.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// A local time, so the rows read 10:00:00 in whatever zone the test runs.
const QDateTime Start(QDate(2026, 12, 15), QTime(10, 0, 0));

}  // namespace

TEST(HistoryCsv, FieldsAreQuotedWhereTheyNeedItAndNeverRunAsFormulas)
{
    struct Case {
        const char* name;
        QString text;
        QString field;
    };
    // The apostrophe ends up inside the quotes: =HYPERLINK("x") is wrapped for its quote marks,
    // which are doubled, with the apostrophe right after the opening one. +1 has nothing to quote
    // and gets the apostrophe alone.
    const Case cases[] = {
        {"plain", QStringLiteral("Rack elöl"), QStringLiteral("Rack elöl")},
        {"empty", QString(), QString()},
        {"comma", QStringLiteral("Hátul, lent"), QStringLiteral("\"Hátul, lent\"")},
        {"quote", QStringLiteral("A \"B\" ajtó"), QStringLiteral("\"A \"\"B\"\" ajtó\"")},
        {"line break", QStringLiteral("a\nb"), QStringLiteral("\"a\nb\"")},
        {"carriage return", QStringLiteral("a\rb"), QStringLiteral("\"a\rb\"")},
        {"formula", QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\"")},
        {"plus", QStringLiteral("+1"), QStringLiteral("'+1")},
        {"minus", QStringLiteral("-5 szint"), QStringLiteral("'-5 szint")},
        {"at", QStringLiteral("@SUM"), QStringLiteral("'@SUM")},
        {"tab", QStringLiteral("\tx"), QStringLiteral("'\tx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CsvField(c.text), c.field);
    }
}

TEST(HistoryCsv, ExactTextOfASmallHistory)
{
    ReadingHistory history;
    const qint64 start = Start.toSecsSinceEpoch();
    const SeriesKey humidity{3, 1, SensorKind::Humidity};
    const SeriesKey first{3, 2, SensorKind::Temperature};
    const SeriesKey second{3, 3, SensorKind::Temperature};
    history.setSensorName(humidity, "Polcsor");
    history.setSensorName(first, "Polcsor");
    history.setSensorName(second, "Ajt\xC3\xB3, \"B\"");
    history.add(humidity, start, 50.3);
    history.add(first, start, 19.7);
    // A negative value stays a bare number; the apostrophe is for text such as "-5 szint".
    history.add(second, start, -0.5);
    history.add(humidity, start + 10, 50.4);
    history.add(first, start + 10, 19.8);
    history.add(second, start + 10, std::nullopt);   // a gap is an empty cell, never a zero
    history.add(humidity, start + 20, 100);
    history.add(first, start + 20, 21);
    history.add(second, start + 20, 18.9);
    // Another device's line is not part of this one's table.
    history.add({4, 1, SensorKind::Temperature}, start + 5, 30);

    // UTF-8 with its byte-order mark, so a spreadsheet takes it as UTF-8.
    EXPECT_EQ(HistoryCsv(history, 3),
              "\xEF\xBB\xBF" + QStringLiteral("Idő,Polcsor (%),Polcsor,\"Ajtó, \"\"B\"\"\"\r\n"
                             "2026-12-15T10:00:00,50.3,19.7,-0.5\r\n"
                             "2026-12-15T10:00:10,50.4,19.8,\r\n"
                             "2026-12-15T10:00:20,100,21,18.9\r\n")
                                     .toUtf8());
    // A device without lines still gets the byte-order mark and a header, with the time column
    // alone.
    EXPECT_EQ(HistoryCsv(history, 7), "\xEF\xBB\xBF" + QStringLiteral("Idő\r\n").toUtf8());
}
