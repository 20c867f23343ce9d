// The status page's first paint, the API's JSON and the chart's reduction,
// built from what the monitor tells: texts from devices that try to break
// out of their place, alarm colours, silent devices, gaps.
#include "polling/device_models.h"
#include "tests/support/polled_turn.h"
#include "polling/row_builder.h"
#include "web/chart_data.h"
#include "web/status_json.h"
#include "web/status_page.h"
#include "web/web_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A two-sensor device's turn: name, two values, two sensor names.
DeviceTurn TwoSensorTurn(int device, const Text& name, const Text& first, const Text& second,
                         const Text& sensorName = "Rack")
{
    // The device counts from 0 here, and Tell puts it one row lower on the board. Slots 0 to 4
    // hold the device's name, the two values and the two sensors' names, in that order. The moment
    // is fixed, so no check depends on when the test runs.
    DeviceTurn turn;
    turn.device = device;
    turn.host = "192.0.2.10";
    turn.answered = true;
    turn.model = "Dravon5-2";
    turn.generation = GenerationNew;
    turn.readings[0] = name;
    turn.readings[1] = first;
    turn.readings[2] = second;
    turn.readings[3] = sensorName;
    turn.readings[4] = "Padló";
    turn.at = QDateTime::fromSecsSinceEpoch(1700000000);
    return turn;
}

// The board after one device's turn, as the monitor tells it.
void Tell(StatusBoard& board, const DeviceTurn& turn, std::optional<int> alarmHighSensor = std::nullopt)
{
    // ReadingRow's result is dereferenced at once, so the turn passed in has to carry a known
    // model and readings that make a row. Failing devices get their row from FailureRow in the
    // test itself.
    GridRow row = *ReadingRow(turn.model, turn.readings);
    if (alarmHighSensor) {
        // Sensors count from 1, and the model knows which grid column holds a sensor's value. The
        // alarm is put into the row by hand, mark and style together, because this helper compares
        // no value with a limit.
        const auto column = static_cast<std::size_t>(FindModel(turn.model)->valueColumn(*alarmHighSensor));
        row.alarms[column] = AlarmMark::CriticalHigh;
        row.styles[column] = CellStyles::AlarmHigh;
    }
    // Row 0 belongs to the headings, so device 0 goes into row 1 and device 1 into row 2.
    board.setRow(turn.device + 1, row);
    board.turnEnded(AsPolled(turn));
}

// Parses an answer and fails the test when it is not JSON. It uses EXPECT because ASSERT cannot
// stand in a function that returns a value; after a parse error the object is empty, so the
// caller's own checks then find nothing.
QJsonObject ParsedObject(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return document.object();
}

TEST(WebText, HostileDeviceTextsAreShownAsTextInHtmlAndJson)
{
    const QString replacement(QChar::ReplacementCharacter);
    struct Case {
        const char* what;
        Text name;
        QString shown;        // as the page's text and the JSON's string
        QString escaped;      // as it stands in the HTML
    };
    // Hidden and control characters are replaced one for one, so "a\tb\nc\x01" stays six
    // characters long. An ampersand is escaped even where it already begins an entity, which is
    // why "&amp;" stands as "&amp;amp;" and reads as typed. The literal before "evil" is split
    // because a hex escape would otherwise swallow the "e". In Windows-1250 the bytes E9 and F5
    // are é and ő.
    const Case cases[] = {
        {"a script element", "<script>alert(1)</script>", "<script>alert(1)</script>",
         "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"quotes closing an attribute", "\"'><img src=x onerror=alert(1)>", "\"'><img src=x onerror=alert(1)>",
         "&quot;&#39;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"an entity", "&amp;", "&amp;", "&amp;amp;"},
        {"a right-to-left override", "Rack\xE2\x80\xAE" "evil", "Rack" + replacement + "evil",
         "Rack" + replacement + "evil"},
        {"an isolate and a mark", "\xE2\x81\xA6x\xE2\x80\x8F", replacement + "x" + replacement,
         replacement + "x" + replacement},
        {"control characters", "a\tb\nc\x01", "a" + replacement + "b" + replacement + "c" + replacement,
         "a" + replacement + "b" + replacement + "c" + replacement},
        {"bytes that are not UTF-8 (Windows-1250)", "M\xE9r\xF5 <b>", QStringLiteral("Mérő <b>"),
         QStringLiteral("Mérő &lt;b&gt;")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StatusBoard board;
        board.configure({"192.0.2.10"}, 60);
        // The same text serves as the device's name and as its first sensor's name, so one turn
        // tests the name cell, the selection list and the reading's name.
        Tell(board, TwoSensorTurn(0, c.name, "21.5", "22.0", c.name));

        const QString html = QString::fromUtf8(StatusPageHtml(board));
        // The title (the tooltip of a cut cell) holds the same safe text.
        EXPECT_TRUE(html.contains("<td class=\"normal\" title=\"" + c.escaped.trimmed() + "\">" + c.escaped + "</td>"))
            << html.toStdString();
        // The option's value is the device's line, counted from 1, though the turn's device is 0.
        EXPECT_TRUE(html.contains("<option value=\"1\">1. " + c.escaped + "</option>"));
        // The search text includes "alert", so a script element belonging to the page itself would
        // not match it.
        EXPECT_FALSE(html.contains(QStringLiteral("<script>alert")));
        EXPECT_FALSE(html.contains(QStringLiteral("<img")));
        // These must be missing from the whole page, its own markup included: a tab used for
        // indentation would fail here. The newline is not in the list; the exact match of the cell
        // above covers it.
        for (const char16_t hidden : {u'\u202E', u'\u2066', u'\u200F', u'\t', u'\x01'})
            EXPECT_FALSE(html.contains(QChar(hidden)));

        // JSON carries the shown text without HTML escapes: "<script>" stays as it is, while
        // hidden characters are already replaced.
        const QJsonObject device = ParsedObject(DevicesJson(board))["devices"].toArray()[0].toObject();
        EXPECT_EQ(device["name"].toString(), c.shown);
        EXPECT_EQ(device["cells"].toArray()[0].toObject()["text"].toString(), c.shown);
        EXPECT_EQ(device["readings"].toArray()[0].toObject()["name"].toString(), c.shown);
    }
}

// The page's title and heading name the monitor, first, as text.
TEST(StatusPage, TheTitleNamesTheMonitor)
{
    struct Case {
        QString name;
        const char* title;
    };
    // An empty name leaves out the dash as well, so the title does not begin with a separator. The
    // bytes E2 80 93 are an en dash in UTF-8.
    const Case cases[] = {
        {QString(), "Dravon5 checker"},
        {QStringLiteral("Szerverterem A"), "Szerverterem A \xE2\x80\x93 Dravon5 checker"},
        {QStringLiteral("<b>Labor</b> & \"B\""), "&lt;b&gt;Labor&lt;/b&gt; &amp; &quot;B&quot; \xE2\x80\x93 Dravon5 checker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        StatusBoard board;
        // The board is not configured with any device, so the page also has to build from an empty
        // one.
        board.setMonitorName(c.name);
        const QByteArray html = StatusPageHtml(board);
        EXPECT_TRUE(html.contains(QByteArray("<title>") + c.title + "</title>")) << html.left(600).toStdString();
        EXPECT_TRUE(html.contains(QByteArray("<h1>") + c.title + "</h1>"));
    }
}

TEST(StatusJson, DevicesCarryTheirRowsValuesAlarmsAndStates)
{
    StatusBoard board;
    // Three devices for three states: the first answers, the second fails, and the third is never
    // told of at all.
    board.configure({"192.0.2.10", "192.0.2.11", "192.0.2.12"}, 60);
    GridRow headings;
    headings.texts.fill("Fej");
    headings.styles.fill(CellStyles::Heading);
    board.setRow(0, headings);

    // Before the first poll the time is null for programs, while the text beside it is already a
    // whole sentence for people.
    QJsonObject root = ParsedObject(DevicesJson(board));
    EXPECT_TRUE(root["lastPoll"].isNull());
    EXPECT_EQ(root["lastPollText"].toString(), QStringLiteral("Utolsó lekérdezés: még nem volt"));

    board.pollStarted();
    Tell(board, TwoSensorTurn(0, "Szerverterem", "21.5", "31.0"), 2);
    // Neither an answered flag nor a time is set, which leaves this turn as one that did not
    // answer. Its row comes from FailureRow, and as device 1 it goes into row 2.
    DeviceTurn silent;
    silent.device = 1;
    silent.host = "192.0.2.11";
    silent.model = "Dravon5-2";
    silent.readings[0] = NoValue;
    GridRow failed = *FailureRow(silent.model, silent.readings, silent.host);
    board.setRow(2, failed);
    board.turnEnded(AsPolled(silent));
    root = ParsedObject(DevicesJson(board));
    // While a poll is under way there is no countdown: the field is null, not 0.
    EXPECT_TRUE(root["polling"].toBool());
    EXPECT_TRUE(root["secondsToNextPoll"].isNull());

    const QDateTime end = QDateTime::fromSecsSinceEpoch(1700000005);
    board.pollFinished(end);
    root = ParsedObject(DevicesJson(board));
    EXPECT_FALSE(root["polling"].toBool());
    // The full period is expected right after the poll ends, although the end passed in is a fixed
    // moment long gone, so the countdown is not reckoned from that date.
    EXPECT_EQ(root["secondsToNextPoll"].toInt(), 60);
    EXPECT_EQ(root["pollPeriodSeconds"].toInt(), 60);
    // The expected text is made from the same QDateTime, so the check holds in whatever time zone
    // the test runs.
    EXPECT_EQ(root["lastPoll"].toString(), end.toString(Qt::ISODate));
    EXPECT_EQ(root["lastPollText"].toString(),
              "Utolsó lekérdezés: " + end.toString(QStringLiteral("yyyy.MM.dd. HH:mm:ss")));
    EXPECT_EQ(root["headings"].toArray().size(), GridColumns);
    EXPECT_EQ(root["headings"].toArray()[0].toString(), QStringLiteral("Fej"));

    const QJsonArray devices = root["devices"].toArray();
    ASSERT_EQ(devices.size(), 3);
    const QJsonObject answered = devices[0].toObject();
    EXPECT_EQ(answered["line"].toInt(), 1);
    EXPECT_EQ(answered["host"].toString(), QStringLiteral("192.0.2.10"));
    EXPECT_TRUE(answered["answering"].toBool());
    EXPECT_EQ(answered["model"].toString(), QStringLiteral("Dravon5-2"));
    EXPECT_EQ(answered["generation"].toString(), QStringLiteral("new"));
    EXPECT_EQ(answered["cells"].toArray().size(), GridColumns);
    const QJsonArray readings = answered["readings"].toArray();
    // Cells cover every grid column, but readings hold just the model's two sensors.
    ASSERT_EQ(readings.size(), 2);
    const QJsonObject first = readings[0].toObject();
    EXPECT_EQ(first["sensor"].toInt(), 1);
    EXPECT_EQ(first["kind"].toString(), QStringLiteral("temperature"));
    EXPECT_EQ(first["unit"].toString(), QStringLiteral("°C"));
    // The device's text "21.5" arrives as a number, with the unit in a field of its own.
    EXPECT_DOUBLE_EQ(first["value"].toDouble(), 21.5);
    EXPECT_TRUE(first["alarm"].isNull());
    const QJsonObject second = readings[1].toObject();
    EXPECT_DOUBLE_EQ(second["value"].toDouble(), 31.0);
    EXPECT_EQ(second["alarm"].toString(), QStringLiteral("high"));
    // The column is asked from the model, so the check survives a change in the grid's layout.
    const int secondColumn = FindModel("Dravon5-2")->valueColumn(2);
    EXPECT_EQ(answered["cells"].toArray()[secondColumn].toObject()["kind"].toString(), QStringLiteral("alarm-high"));

    const QJsonObject down = devices[1].toObject();
    // The default is true, so a missing or null field fails as well: a device that was asked and
    // stayed silent has to say false outright.
    EXPECT_FALSE(down["answering"].toBool(true));
    EXPECT_TRUE(down["readings"].toArray().isEmpty());
    EXPECT_EQ(down["cells"].toArray()[0].toObject()["kind"].toString(), QStringLiteral("failed"));

    const QJsonObject unseen = devices[2].toObject();
    // Null tells a device not yet heard of from one that failed, which says false.
    EXPECT_TRUE(unseen["answering"].isNull());
    EXPECT_TRUE(unseen["name"].isNull());

    // The first paint has the same: the alarm's class, the failure row, the time.
    const QString html = QString::fromUtf8(StatusPageHtml(board));
    // The cell repeats the grid row's text, where the unit is written "C°"; the JSON's unit field
    // above says "°C". The two spellings come by different ways and both are pinned.
    EXPECT_TRUE(html.contains(QStringLiteral("<td class=\"alarm-high\" title=\"31.0 C°\">31.0 C°</td>")))
        << html.toStdString();
    // The title is left open, so the wording of the failure can change without breaking this test.
    EXPECT_TRUE(html.contains(QStringLiteral("<td class=\"failed\" title=")));
    EXPECT_TRUE(html.contains(end.toString(QStringLiteral("yyyy.MM.dd. HH:mm:ss"))));
    EXPECT_TRUE(html.contains(QStringLiteral("Következő lekérdezés: 60 mp múlva")));
}

// All lines belong to device 0 and measure temperature; the sensor alone tells them apart.
HistoryLine Line(int sensor, std::vector<HistoryPoint> points)
{
    return HistoryLine{SeriesKey{0, sensor, SensorKind::Temperature}, "Rack", std::move(points)};
}

// In a history point NaN marks a gap. The reduced chart gives it as an empty optional instead.
constexpr double Gap = std::numeric_limits<double>::quiet_NaN();

TEST(ChartData, FewPointsAreLaidOutAsReadOnSharedTimes)
{
    // The points come in milliseconds and the times go out in seconds. The times 1000, 2000, 3000
    // of one line and 1000, 4000 of the other merge into 1, 2, 3, 4, and both lines get a value
    // for each of the four.
    const ChartData chart = ReduceForChart(
        {Line(1, {{1000, 20.0}, {2000, Gap}, {3000, 21.0}}), Line(2, {{1000, 30.0}, {4000, 31.0}})}, 0, 10000, 100);
    EXPECT_FALSE(chart.reduced);
    EXPECT_EQ(chart.times, (std::vector<double>{1, 2, 3, 4}));
    ASSERT_EQ(chart.lines.size(), 2u);
    using V = std::vector<std::optional<double>>;
    // At 2 the line has a gap, at 4 it has no point at all; both come out as no value.
    EXPECT_EQ(chart.lines[0].values, (V{20.0, std::nullopt, 21.0, std::nullopt}));
    EXPECT_EQ(chart.lines[1].values, (V{30.0, std::nullopt, std::nullopt, 31.0}));
}

TEST(ChartData, ManyPointsBecomeTheLowestAndHighestOfEachColumn)
{
    // 30 days of a reading a minute on a chart 100 columns wide, with one
    // spike, a gap, and a day with nothing.
    const qint64 day = 24LL * 3600 * 1000;
    const qint64 from = 0;
    const qint64 to = 30 * day;
    std::vector<HistoryPoint> points;
    for (qint64 at = from; at < to; at += 60000) {
        if (at >= 10 * day && at < 11 * day)
            continue;
        // The values run 20 to 26 and start again every 7 minutes. A column is 43200 / 100 = 432
        // minutes, so one full of readings holds both a 20 and a 26.
        points.push_back({at, 20.0 + double((at / 60000) % 7)});
    }
    // Minute 1000 falls into column 2 (1000 / 432 = 2.3). Index 30000 lies behind the skipped day,
    // so it is minute 31440, in column 72.
    points[1000].value = 99.0;
    points[30000].value = Gap;
    const ChartData chart = ReduceForChart({Line(1, points)}, from, to, 100);

    ASSERT_TRUE(chart.reduced);
    // Two points per column that has readings: the empty day is 10/3 columns.
    EXPECT_LE(chart.times.size(), 200u);
    // The empty day runs from minute 14400 to 15840 and covers columns 34 and 35 whole, 33 and 36
    // in part. That leaves 98 columns with readings, 196 points, between the two bounds.
    EXPECT_GE(chart.times.size(), 2u * 96);
    EXPECT_TRUE(std::is_sorted(chart.times.begin(), chart.times.end()));
    const std::vector<std::optional<double>>& values = chart.lines[0].values;
    ASSERT_EQ(values.size(), chart.times.size());
    // A column's width in seconds, like the chart's times: 2592000 / 100 = 25920.
    const double width = double(to - from) / 100 / 1000;
    int gaps = 0;
    // Values are read in pairs, the column's lowest first and its highest second; both times of a
    // pair have to fall into the same column.
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        const int column = int(chart.times[i] / width);
        EXPECT_EQ(column, int(chart.times[i + 1] / width));
        ASSERT_TRUE(values[i].has_value());
        EXPECT_EQ(*values[i], 20.0) << "column " << column;
        // In the column with the gap the second place carries the gap instead of the highest
        // value, so a break in the line survives the reduction.
        if (!values[i + 1]) {
            ++gaps;
            continue;
        }
        // The spike is at 60000 s, and 60000 / 25920 = 2.3, so column 2 alone expects 99.
        const double highest = points[1000].msecs / 1000.0 / width >= column
                && points[1000].msecs / 1000.0 / width < column + 1
            ? 99.0
            : 26.0;
        EXPECT_EQ(*values[i + 1], highest) << "column " << column;
    }
    EXPECT_EQ(gaps, 1);
}

TEST(ChartData, AnEmptySpanHasNoTimes)
{
    // Lines without a point are kept, so a sensor stays in the series even when the span holds
    // nothing of it.
    const ChartData chart = ReduceForChart({Line(1, {}), Line(2, {})}, 0, 1000, 10);
    EXPECT_TRUE(chart.times.empty());
    ASSERT_EQ(chart.lines.size(), 2u);
    const QJsonObject json = ParsedObject(HistoryJson(3, 0, 1000, chart));
    EXPECT_EQ(json["line"].toInt(), 3);
    EXPECT_EQ(json["series"].toArray().size(), 2);
    EXPECT_TRUE(json["times"].toArray().isEmpty());
}

TEST(ChartData, ALineWithAlarmLimitsCarriesTheBoundsItHasAndOnlyOfItsDevice)
{
    StatusBoard board;
    // The first limit gives device 2's sensor 1 critical bounds 15 and 30 and a low warning of 17.
    // The second is for silence alone, after three polls, and the third belongs to device 4.
    board.setLimits({AlarmLimit{2, 1, 15.0, 30.0, 17.0, std::nullopt, {}, {}, 1},
                     AlarmLimit{2, 0, {}, {}, {}, {}, AlarmSpan{AlarmSpan::Unit::Polls, 3}, {}, 2},
                     AlarmLimit{4, 2, std::nullopt, 99.0, {}, {}, {}, {}, 3}});
    const quint64 before = board.revision();
    // Setting limits replaces the whole list. Given back only what limitsOf returns for device 2,
    // the board loses device 4's limit, which the check below relies on.
    board.setLimits(board.limitsOf(2));
    EXPECT_NE(board.revision(), before) << "the page learns of new limits";
    ASSERT_EQ(board.limitsOf(2).size(), 1u) << "the silence limit has no bound to draw";
    EXPECT_TRUE(board.limitsOf(4).empty());

    const ChartData chart = ReduceForChart({Line(1, {}), Line(2, {})}, 0, 1000, 10);
    const QJsonArray series = ParsedObject(HistoryJson(3, 0, 1000, chart, board.limitsOf(2)))["series"].toArray();
    ASSERT_EQ(series.size(), 2);
    // A bound that is not set is left out of its object: the warning has a low and no high key.
    EXPECT_EQ(series[0].toObject()["limits"].toObject(),
              QJsonObject({{"critical", QJsonObject{{"low", 15.0}, {"high", 30.0}}},
                           {"warning", QJsonObject{{"low", 17.0}}}}));
    // A sensor without limits has no such key at all, instead of an empty object.
    EXPECT_FALSE(series[1].toObject().contains("limits"));
}

}  // namespace
