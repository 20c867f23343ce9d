// riasztas.ini: what its lines give, what is reported, and that a missing
// file leaves the monitor without alarms, and that a runaway file is read
// only as far as it can hold limits.
#include "alarm/alarm_limits.h"
#include "alarm/alarm_watch.h"
#include "config/line_file.h"
#include "support/print_to.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::string Describe(const std::vector<AlarmLimit>& limits)
{
    std::string text;
    for (const AlarmLimit& limit : limits) {
        text += std::to_string(limit.device) + "/" + std::to_string(limit.sensor) + ":";
        // The test is whether a bound is there, not its value, so a bound of 0 is written as a
        // number and not as a dash.
        text += limit.low ? BoundText(*limit.low).toStdString() : "-";
        text += "..";
        text += limit.high ? BoundText(*limit.high).toStdString() : "-";
        text += " ";
    }
    return text;
}

struct FileCase {
    const char* name;
    QByteArray contents;
    std::string limits;        // device index/sensor:low..high
    QList<int> badLines;
};

// Device numbers lose one on the way in, sensor numbers do not: "20;6;1;2" becomes 19/6. Equal
// bounds and a line with no bound are accepted; a lowest above the highest, an exponent or a unit
// is not. Of two limits for one value the first stands and the second line is listed. The
// byte-order mark is a literal of its own because its last hex escape would otherwise take in the
// digit 1 that follows.
const FileCase FileCases[] = {
    {"both bounds", "1;1;18;25\r\n", "0/1:18..25 ", {}},
    {"decimal comma and point", "2;3;17,5;26.25\r\n", "1/3:17.5..26.25 ", {}},
    {"empty lower bound", "1;2;;30\n", "0/2:-..30 ", {}},
    {"empty upper bound", "1;2;-5;\n", "0/2:-5..- ", {}},
    {"no bound at all", "1;2;;\n", "0/2:-..- ", {}},
    {"blanks around fields", " 3 ; 4 ; 10 ; 20 \r\n", "2/4:10..20 ", {}},
    {"signs", "1;1;-10,5;+40\n", "0/1:-10.5..40 ", {}},
    {"empty lines skipped, numbered lines kept", "\r\n1;1;;25\r\n\r\n2;1;;25\r\n", "0/1:-..25 1/1:-..25 ", {}},
    {"last device and sensor", "20;6;1;2\n", "19/6:1..2 ", {}},
    {"empty file", "", "", {}},
    {"too few fields", "1;1;18\n2;1;;30\n", "1/1:-..30 ", {1}},
    {"too many fields", "1;1;18;25;x\n", "", {1}},
    {"device 0 and 21", "0;1;;25\n21;1;;25\n", "", {1, 2}},
    {"sensor 0 and 7", "1;0;;25\n1;7;;25\n", "", {1, 2}},
    {"device not a number", "egy;1;;25\n", "", {1}},
    {"bound not a number", "1;1;hideg;25\n1;2;1e3;\n1;3;1,2,3;\n1;4;--1;\n", "", {1, 2, 3, 4}},
    {"bound with a unit", "1;1;;25 C\n", "", {1}},
    {"lowest above highest", "1;1;30;20\n", "", {1}},
    {"equal bounds", "1;1;20;20\n", "0/1:20..20 ", {}},
    {"second limit of one value", "1;1;;25\n1;1;;30\n", "0/1:-..25 ", {2}},
    {"a comment is no limit", "# szerverterem\n1;1;;25\n", "0/1:-..25 ", {1}},
    {"a byte-order mark spoils the first line", "\xEF\xBB\xBF" "1;1;;25\n2;1;;25\n", "1/1:-..25 ", {1}},
};

} // namespace

TEST(AlarmLimitsFile, LinesGiveLimitsAndBadLinesAreListed)
{
    for (const FileCase& c : FileCases) {
        SCOPED_TRACE(c.name);
        const AlarmLimits limits = ParseAlarmLimits(SplitLines(c.contents));
        EXPECT_EQ(Describe(limits.limits), c.limits);
        EXPECT_EQ(limits.badLines, c.badLines);
        // What the dialog writes reads back as the same limits.
        const AlarmLimits again = ParseAlarmLimits(SplitLines(FormatAlarmLimits(limits.limits)));
        // This holds for a limit with no bound too: "1;2;;" counts as a limit and must not vanish
        // when written.
        EXPECT_EQ(again.limits, limits.limits);
        EXPECT_TRUE(again.badLines.isEmpty());
    }
}

// Gives count consecutive numbers starting at first: LinesFrom(5, 11) is 5 to 15.
QList<int> LinesFrom(int first, int count)
{
    QList<int> lines;
    for (int i = 0; i < count; ++i)
        lines << first + i;
    return lines;
}

TEST(AlarmLimitsFile, MessagesNameTheFileAndTheFirstTenLines)
{
    struct MessageCase {
        const char* name;
        QList<int> badLines;
        bool cutShort;
        const char* message;
    };
    // The message names at most ten lines and counts the others: of 5 to 15 it names 5 to 14 and
    // adds 1; of 4096 bad lines, as many as are read, it counts 4086. The wording turns plural
    // from the second bad line on. Without a bad line there is a different sentence, about the cut
    // alone.
    const MessageCase cases[] = {
        {"one line", {3}, false,
         "A riasztas.ini fájl 3. sora hibás, ezt a riasztási határt a program nem figyeli!"},
        {"two lines", {2, 7}, false,
         "A riasztas.ini fájl 2., 7. sora hibás, ezeket a riasztási határokat a program nem figyeli!"},
        {"ten lines are all named", LinesFrom(1, 10), false,
         "A riasztas.ini fájl 1., 2., 3., 4., 5., 6., 7., 8., 9., 10. sora hibás, ezeket a riasztási határokat a "
         "program nem figyeli!"},
        {"past ten the rest is counted", LinesFrom(5, 11), false,
         "A riasztas.ini fájl 5., 6., 7., 8., 9., 10., 11., 12., 13., 14. és még 1 sora hibás, ezeket a riasztási "
         "határokat a program nem figyeli!"},
        {"bad lines in a file cut short", {4}, true,
         "A riasztas.ini fájl 4. sora hibás, ezt a riasztási határt a program nem figyeli, a 4096. sora után pedig "
         "nem olvas tovább!"},
        {"every read line bad, the file cut short", LinesFrom(1, MaxLimitLines), true,
         "A riasztas.ini fájl 1., 2., 3., 4., 5., 6., 7., 8., 9., 10. és még 4086 sora hibás, ezeket a riasztási "
         "határokat a program nem figyeli, a 4096. sora után pedig nem olvas tovább!"},
        {"good lines, the file cut short", {}, true,
         "A riasztas.ini fájlt a program csak a 4096. soráig olvassa be!"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BadLimitLinesMessage(c.badLines, c.cutShort).toStdString(), c.message);
    }
}

namespace {

// count copies of line, LF ended.
QByteArray Repeated(const QByteArray& line, int count)
{
    // An empty line is allowed and gives count bare line ends, which the cases below use to push a
    // line to a chosen number.
    return (line + '\n').repeated(count);
}

struct LoadCase {
    const char* name;
    std::optional<QByteArray> contents;   // nothing: no file; "<dir>": a folder of that name
    // Whether rules come back at all; an empty or unreadable file still gives rules, with no
    // limits in them.
    bool alarms;
    std::size_t limits;
    std::optional<std::string> warning;
};

} // namespace

TEST(AlarmLimitsFile, LoadingWarnsWithoutStoppingAndNoFileMeansNoAlarms)
{
    const std::string cut = ", a 4096. sora után pedig nem olvas tovább!";
    // The bound is 4096 lines. One limit, 4094 empty lines and "x" put the bad line on 4096, which
    // is still read; with 4095 empty lines the next limit falls on 4097 and is left out. Empty
    // lines are not counted as bad. After two good lines, a flood of bad ones has 4094 within the
    // bound: ten named, 4084 counted.
    const LoadCase cases[] = {
        {"no file: no alarms, no warning", std::nullopt, false, 0, std::nullopt},
        {"good file", "1;1;;25\r\n", true, 1, std::nullopt},
        {"empty file: alarms of the devices alone", "", true, 0, std::nullopt},
        {"bad line: one warning, the rest stands", "1;1;;25\r\nx\r\n2;1;;25\r\n1;9;;1\r\n", true, 2,
         "A riasztas.ini fájl 2., 4. sora hibás, ezeket a riasztási határokat a program nem figyeli!"},
        {"unreadable: one warning, no limits", "<dir>", true, 0,
         "A riasztas.ini fájl nem tölthető be, a program riasztási határok nélkül figyel!"},
        {"just the bound, last line bad: read whole", "1;1;;25\n" + Repeated("", MaxLimitLines - 2) + "x\n", true, 1,
         "A riasztas.ini fájl 4096. sora hibás, ezt a riasztási határt a program nem figyeli!"},
        {"just the bound without a last line end", "1;1;;25\n" + Repeated("", MaxLimitLines - 2) + "2;1;;25", true,
         2, std::nullopt},
        {"a limit past the bound is not read", "1;1;;25\n" + Repeated("", MaxLimitLines - 1) + "2;1;;25\n", true, 1,
         "A riasztas.ini fájlt a program csak a 4096. soráig olvassa be!"},
        {"a million bad lines: ten named, the rest counted", Repeated("x", 1000000), true, 0,
         "A riasztas.ini fájl 1., 2., 3., 4., 5., 6., 7., 8., 9., 10. és még 4086 sora hibás, ezeket a riasztási "
         "határokat a program nem figyeli" + cut},
        {"good limits first, a million bad lines after",
         Repeated("1;1;;25", 1) + Repeated("3;2;-5;", 1) + Repeated("#", 1000000), true, 2,
         "A riasztas.ini fájl 3., 4., 5., 6., 7., 8., 9., 10., 11., 12. és még 4084 sora hibás, ezeket a riasztási "
         "határokat a program nem figyeli" + cut},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the one without a file finds none left from the case
        // before.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // Absent contents compare unequal to the text and are false in the next condition, so in
        // that case nothing is created. A folder bearing the file's name exists but cannot be read
        // as a file, whatever rights the test runs with.
        if (c.contents == "<dir>") {
            ASSERT_TRUE(QDir(dir.path()).mkdir("riasztas.ini"));
        } else if (c.contents) {
            QFile file(dir.filePath("riasztas.ini"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The size is checked because a short write would change the line count. The file
            // closes at the end of this block, before the loading reads it.
            ASSERT_EQ(file.write(*c.contents), c.contents->size());
        }
        // A warning at most, never an error that stops: the monitor goes on.
        const LoadedAlarmLimits loaded = LoadAlarmLimits(dir.path());
        EXPECT_EQ(loaded.rules.has_value(), c.alarms);
        // Absent rules count as no limits here; the line above tells the two apart.
        EXPECT_EQ(loaded.rules ? loaded.rules->limits.size() : 0, c.limits);
        EXPECT_EQ(loaded.warning ? std::optional(loaded.warning->toStdString()) : std::nullopt, c.warning);
    }
}

TEST(AlarmLimitsFile, TheWatchTurnsOnWithTheLimitsAndPassesTheWarningOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("riasztas.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1;1;;25\r\nx\r\n");
    // Closing puts the buffered bytes into the file before load opens it by its path.
    file.close();

    AlarmWatch watch;
    EXPECT_EQ(watch.load(dir.path()),
              QStringLiteral("A riasztas.ini fájl 2. sora hibás, ezt a riasztási határt a program nem figyeli!"));
    // The returned text is a warning and not a refusal: the watch is enabled in spite of the bad
    // line.
    EXPECT_TRUE(watch.enabled());
}
