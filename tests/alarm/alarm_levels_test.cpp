// Warning and critical ranges, delays, reminders, acknowledgement and the
// alarm of a silent device: sequences of readings on a clock moved by the
// test against exactly the changes told; and the lines of riasztas.ini that
// set them, old files keeping their meaning.
#include "alarm/alarm_limits.h"
#include "tests/support/polled_turn.h"
#include "alarm/alarm_text.h"
#include "alarm/alarm_tracker.h"
#include "alarm/alarm_watch.h"
#include "config/line_file.h"
#include "support/print_to.h"
#include "support/test_clock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const Text FourSensor = "Dravon5-4";
const Text TwoSensor = "Dravon5-2";

// A turn of a four-sensor device whose first value is value ("silent": no
// answer).
DeviceTurn TurnOf(const char* value, const Text& model = FourSensor)
{
    DeviceTurn turn;
    // Devices count from 0 here and from 1 in riasztas.ini, so this device is the one that lines
    // of the file call 1.
    turn.device = 0;
    turn.host = "10.0.0.5";
    turn.model = model;
    // A silent turn keeps its host and model but leaves answered unset. A model that is present
    // all the same lets the last test show that a silent turn is not believed about it.
    if (std::string(value) == "silent") {
        turn.readings.fill("---");
        return AsPolled(turn);
    }
    turn.answered = true;
    turn.readings[0] = "Szerverterem";
    const int sensors = model == TwoSensor ? 2 : 4;
    // The readings hold the device's name, then all the values, then all the sensor names. With
    // four sensors the values take 1 to 4 and the names 5 to 8; with two, the values take 1 and 2
    // and the names 3 and 4. Only sensor 1 gets the tested value.
    for (int k = 1; k <= sensors; ++k) {
        turn.readings[k] = k == 1 ? Text(value) : Text("20");
        turn.readings[sensors + k] = "Szenzor " + QByteArray::number(k);
    }
    return AsPolled(turn);
}

// Turns a change into one short text that a case can spell out: a reminder number if there is one,
// severity, event, then sensor and value, as in "reminder 1 critical high 1 31.5". A change of the
// device itself has sensor 0 and ends after the event, as in "critical down".
std::string DescribeLevelChange(const AlarmChange& change)
{
    // Both arrays are indexed with the integer value of an enumerator, so their order must follow
    // the enums; an enumerator put in the middle would shift the words.
    const char* levels[] = {"ok", "warning", "critical"};
    const char* events[] = {"high", "low", "inside", "down", "up"};
    std::string text;
    if (change.reminder > 0)
        text += "reminder " + std::to_string(change.reminder) + " ";
    text += std::string(levels[int(change.severity)]) + " " + events[int(change.event)];
    if (change.sensor != 0)
        text += " " + std::to_string(change.sensor) + " " + change.valueText.toStdString();
    return text;
}

// A delay counts consecutive turns, the one that first shows the new state included: Polls(3)
// tells at the third such turn, Polls(1) at the first. A reminder counts from the telling: with
// Polls(2) a change told at turn 1 is repeated at turn 3. Polls(0) means no reminder.
AlarmSpan Polls(int count)
{
    return {AlarmSpan::Unit::Polls, count};
}

AlarmSpan Seconds(int count)
{
    return {AlarmSpan::Unit::Seconds, count};
}

// Sensor 1: critical below 10 and above 30, warning below 15 and above 25.
AlarmLimit Ranges(std::optional<AlarmSpan> delay = {}, std::optional<AlarmSpan> reminder = {})
{
    // The fields run device, sensor, low, high, warning low, warning high, like the file's
    // columns. The warning range has to lie within the critical one: 15 and 25 between 10 and 30.
    AlarmLimit limit{0, 1, 10.0, 30.0, 15.0, 25.0};
    // An absent span is not a zero span: it leaves the choice to the defaults of the rules.
    // Ranges() under a default of Polls(2) waits for a second poll, while Ranges(Polls(3)) waits
    // for a third.
    limit.delay = delay;
    limit.reminder = reminder;
    return limit;
}

AlarmLimit DeviceAnswers(std::optional<AlarmSpan> delay, std::optional<AlarmSpan> reminder = {})
{
    AlarmLimit limit{0, DeviceAnswerSensor};
    limit.delay = delay;
    limit.reminder = reminder;
    return limit;
}

// A step: a reading (or "silent", or "ack" to acknowledge what is wrong),
// then the changes expected of it. Turns are a minute apart.
struct Step {
    const char* reading;
    std::vector<std::string> changes;
};

struct LevelSequenceCase {
    const char* name;
    // Limits first, then the file's defaults in the order delay, reminder, silence. Left out, they
    // tell a change at once and send no reminder.
    AlarmRules rules;
    std::vector<Step> steps;
};

// The expectations rest on a few rules. A delay works both ways, so rising and clearing each need
// their run of turns, and one contrary reading starts the count again. While a device is silent
// nothing is told about its values, so the reminder for 31 comes only after "ok up", in the same
// turn.
const std::vector<LevelSequenceCase>& LevelSequenceCases()
{
    // A value has to come clearly back inside before a range is left. Critical above 30 still
    // holds at 29.6 and gives way to the warning at 29; a lower warning bound of 15 still holds at
    // 15.2 and clears at 16; an upper bound of 25 clears at 24.5. A changed margin in the tracker
    // shifts these numbers. The list is built at the first call and kept, so the returned
    // reference stays valid.
    static const std::vector<LevelSequenceCase> cases = {
        {"a limit of the old four fields is a critical one",
         {{{0, 1, 18.0, 25.0}}},
         {{"21", {}}, {"26", {"critical high 1 26"}}, {"24.5", {"ok inside 1 24.5"}}}},
        {"warning, then critical, then back step by step",
         {{Ranges()}},
         {{"20", {}},
          {"26", {"warning high 1 26"}},
          {"31", {"critical high 1 31"}},
          {"29.6", {}},
          {"29", {"warning high 1 29"}},
          {"20", {"ok inside 1 20"}}}},
        {"straight to critical and straight back",
         {{Ranges()}},
         {{"31", {"critical high 1 31"}}, {"20", {"ok inside 1 20"}}}},
        {"the low side",
         {{Ranges()}},
         {{"9", {"critical low 1 9"}}, {"12", {"warning low 1 12"}}, {"15.2", {}}, {"16", {"ok inside 1 16"}}}},
        {"a warning range alone",
         {{{0, 1, std::nullopt, std::nullopt, std::nullopt, 25.0}}},
         {{"40", {"warning high 1 40"}}, {"24", {"ok inside 1 24"}}}},
        {"a delay of three polls, rising and clearing",
         {{Ranges(Polls(3))}},
         {{"26", {}},
          {"26", {}},
          {"26", {"warning high 1 26"}},
          {"31", {}},
          {"31", {}},
          {"31", {"critical high 1 31"}},
          {"20", {}},
          {"20", {}},
          {"20", {"ok inside 1 20"}}}},
        {"one noisy reading within the delay tells nothing",
         {{Ranges(Polls(3))}},
         {{"26", {}}, {"20", {}}, {"26", {}}, {"26", {}}, {"20", {}}, {"31", {}}, {"20", {}}}},
        {"the file's default delay",
         {{Ranges()}, {Polls(2)}},
         {{"26", {}}, {"26", {"warning high 1 26"}}}},
        {"a delay in seconds counts the time since the value left",
         {{Ranges(Seconds(90))}},
         {{"26", {}}, {"26", {}}, {"26", {"warning high 1 26"}}, {"20", {}}, {"20", {}}, {"20", {"ok inside 1 20"}}}},
        {"reminders every two polls",
         {{Ranges(std::nullopt, Polls(2))}},
         {{"31", {"critical high 1 31"}},
          {"31", {}},
          {"31.5", {"reminder 1 critical high 1 31.5"}},
          {"31", {}},
          {"32", {"reminder 2 critical high 1 32"}},
          {"20", {"ok inside 1 20"}},
          {"20", {}},
          {"20", {}}}},
        {"reminders every five minutes, the file's default",
         {{Ranges()}, {Polls(1), Seconds(300)}},
         {{"26", {"warning high 1 26"}},
          {"26", {}},
          {"26", {}},
          {"26", {}},
          {"26", {}},
          {"26", {"reminder 1 warning high 1 26"}},
          {"26", {}}}},
        {"acknowledged: no reminder until the state changes",
         {{Ranges(std::nullopt, Polls(1))}},
         {{"31", {"critical high 1 31"}},
          {"31", {"reminder 1 critical high 1 31"}},
          {"ack", {"critical high 1 31"}},
          {"31", {}},
          {"31", {}},
          {"ack", {}},
          {"26", {"warning high 1 26"}},
          {"26", {"reminder 1 warning high 1 26"}},
          {"ack", {"warning high 1 26"}},
          {"26", {}},
          {"31", {"critical high 1 31"}},
          {"31", {"reminder 1 critical high 1 31"}}}},
        {"nothing to acknowledge while all is well",
         {{Ranges(std::nullopt, Polls(1))}},
         {{"20", {}}, {"ack", {}}, {"26", {"warning high 1 26"}}}},
        {"a device silent for three polls, answering for three",
         {{Ranges(), DeviceAnswers(Polls(3))}},
         {{"20", {}},
          {"silent", {}},
          {"silent", {}},
          {"silent", {"critical down"}},
          {"20", {}},
          {"silent", {}},
          {"20", {}},
          {"20", {}},
          {"20", {"ok up"}}}},
        {"the file's silence delay for every device",
         {{}, {Polls(1), Polls(0), Polls(2)}},
         {{"silent", {}}, {"20", {}}, {"silent", {}}, {"silent", {"critical down"}}, {"20", {}}, {"20", {"ok up"}}}},
        {"a silent device is reminded of and acknowledged, its values are not",
         {{Ranges(std::nullopt, Polls(1)), DeviceAnswers(std::nullopt, Polls(1))}},
         {{"31", {"critical high 1 31"}},
          {"silent", {"critical down"}},
          {"silent", {"reminder 1 critical down"}},
          {"ack", {"critical down"}},
          {"silent", {}},
          {"31", {"ok up", "reminder 1 critical high 1 31"}}}},
        {"a silent device at the first turn is told at once by default",
         {{}},
         {{"silent", {"critical down"}}, {"20", {"ok up"}}}},
    };
    return cases;
}

} // namespace

TEST(AlarmLevels, SequencesOfReadingsTellExactlyTheseChanges)
{
    for (const LevelSequenceCase& c : LevelSequenceCases()) {
        SCOPED_TRACE(c.name);
        AlarmTracker tracker;
        tracker.setRules(c.rules);
        TestMonotonicClock clock;
        int number = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << "step " << ++number << " (" << step.reading << ")");
            std::vector<std::string> told;
            if (std::string(step.reading) == "ack") {
                // An acknowledgement returns the problems it has just silenced; a second one with
                // nothing new returns none. The clock stands still here, so the step uses up no
                // poll and no time.
                for (const AlarmChange& change : tracker.acknowledge()) {
                    EXPECT_TRUE(change.acknowledged);
                    told.push_back(DescribeLevelChange(change));
                }
            } else {
                for (const AlarmChange& change : tracker.turn(TurnOf(step.reading), clock.elapsedMs()))
                    told.push_back(DescribeLevelChange(change));
                // The minute a turn makes spans in seconds countable. A delay of 90 seconds has 0
                // and 60 seconds behind it at the first two turns and 120 at the third, which
                // tells; a reminder of 300 seconds comes at the fifth turn after the telling.
                clock.advance(60000);
            }
            EXPECT_EQ(told, step.changes);
        }
    }
}

TEST(AlarmLevels, EachRangeHasItsOwnStateAndTheCellsShowHowBad)
{
    AlarmTracker tracker;
    tracker.setRules({{Ranges()}});
    tracker.turn(TurnOf("26"));
    EXPECT_EQ(tracker.severity(0, 1), AlarmSeverity::Warning);
    EXPECT_EQ(tracker.rangeLevel(0, 1, AlarmSeverity::Warning), AlarmLevel::High);
    EXPECT_EQ(tracker.rangeLevel(0, 1, AlarmSeverity::Critical), AlarmLevel::Inside);
    EXPECT_EQ(tracker.cellLevel(2, 1), AlarmLevel::High);
    EXPECT_EQ(tracker.cellSeverity(2, 1), AlarmSeverity::Warning);
    // 9 lies under both lower bounds, 10 and 15, so both ranges are Low at once, the warning range
    // directly from High, and the cell shows the worse severity.
    tracker.turn(TurnOf("9"));
    EXPECT_EQ(tracker.rangeLevel(0, 1, AlarmSeverity::Warning), AlarmLevel::Low);
    EXPECT_EQ(tracker.rangeLevel(0, 1, AlarmSeverity::Critical), AlarmLevel::Low);
    EXPECT_EQ(tracker.cellSeverity(2, 1), AlarmSeverity::Critical);
    // Unknown differs from Inside: sensor 2 has a reading of 20, but without a limit there is
    // nothing to be inside of.
    EXPECT_EQ(tracker.rangeLevel(0, 2, AlarmSeverity::Critical), AlarmLevel::Unknown) << "no limit";

    // A value with one range has no state in the other.
    AlarmTracker old;
    old.setRules({{{0, 1, 18.0, 25.0}}});
    old.turn(TurnOf("26"));
    EXPECT_EQ(old.rangeLevel(0, 1, AlarmSeverity::Critical), AlarmLevel::High);
    EXPECT_EQ(old.rangeLevel(0, 1, AlarmSeverity::Warning), AlarmLevel::Unknown);
}

// One tracker is driven through 26, 26, an acknowledgement, 31 and 20, and the changes are kept
// for the comparisons further down. The steps build on each other: moving one alters what the
// later ones return.
TEST(AlarmLevels, TheTextsAndTheEnvironmentTellTheLevel)
{
    AlarmTracker tracker;
    tracker.setRules({{Ranges(std::nullopt, Polls(1))}});
    const auto warning = tracker.turn(TurnOf("26"));
    ASSERT_EQ(warning.size(), 1u);
    EXPECT_EQ(AlarmSummary(warning[0]), QStringLiteral("Figyelmeztetés: magas érték"));
    EXPECT_TRUE(AlarmBody(warning[0]).contains(QStringLiteral("figyelmeztetés felette: ")));
    EXPECT_EQ(ProblemLine(warning[0]), QStringLiteral("Szerverterem, Szenzor 1: 26 C°, magas (figyelmeztetés)"));
    const auto reminder = tracker.turn(TurnOf("26"));
    ASSERT_EQ(reminder.size(), 1u);
    EXPECT_EQ(AlarmSummary(reminder[0]), QStringLiteral("Emlékeztető (1.): Figyelmeztetés: magas érték"));
    const auto acknowledged = tracker.acknowledge();
    ASSERT_EQ(acknowledged.size(), 1u);
    EXPECT_EQ(ProblemLine(tracker.problems().at(0)),
              QStringLiteral("Szerverterem, Szenzor 1: 26 C°, magas (figyelmeztetés) – nyugtázva"));
    EXPECT_TRUE(AcknowledgedLine(acknowledged[0]).startsWith(QStringLiteral("Nyugtázva: Figyelmeztetés: ")));

    struct EnvironmentCase {
        const char* name;
        AlarmChange change;
        std::vector<std::pair<const char*, const char*>> expected;
    };
    // The acknowledgement covered the warning alone, so the rise to critical is still told. The 20
    // after it leaves both ranges, and a single change says so.
    const auto critical = tracker.turn(TurnOf("31"));
    ASSERT_EQ(critical.size(), 1u);
    const auto inside = tracker.turn(TurnOf("20"));
    ASSERT_EQ(inside.size(), 1u);
    // A change carries the bounds of both ranges, not just the one crossed: the warning at 26
    // gives 10 and 30 next to 15 and 25. Only the variables listed are compared.
    const EnvironmentCase cases[] = {
        {"warning", warning[0],
         {{"DRAVON5_EVENT", "alarm"}, {"DRAVON5_LEVEL", "warning"}, {"DRAVON5_STATE", "high"},
          {"DRAVON5_REMINDER", "0"}, {"DRAVON5_LOW", "10"}, {"DRAVON5_HIGH", "30"},
          {"DRAVON5_WARNING_LOW", "15"}, {"DRAVON5_WARNING_HIGH", "25"}}},
        {"its reminder", reminder[0], {{"DRAVON5_EVENT", "alarm"}, {"DRAVON5_LEVEL", "warning"}, {"DRAVON5_REMINDER", "1"}}},
        {"critical", critical[0], {{"DRAVON5_EVENT", "alarm"}, {"DRAVON5_LEVEL", "critical"}, {"DRAVON5_VALUE", "31"}}},
        {"back inside", inside[0], {{"DRAVON5_EVENT", "ok"}, {"DRAVON5_LEVEL", "ok"}, {"DRAVON5_STATE", "inside"}}},
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        AddAlarmEnvironment(environment, c.change);
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(environment.value(name).toStdString(), value) << name;
    }
}

namespace {

// Writes parsed rules as one line that a case can state whole. The file line "1;1;10;30;15;25"
// gives "0/1:10..30 w15..25 d- r- @1; ", followed by the defaults.
std::string DescribeLimits(const AlarmLimits& parsed)
{
    std::string text;
    const auto bound = [](const std::optional<double>& value) {
        return value ? BoundText(*value).toStdString() : std::string("-");
    };
    const auto span = [](const std::optional<AlarmSpan>& value) {
        // A dash means the field was empty and must differ from 0: "r0" is a reminder switched off
        // by the line, "r-" one left to the file's setting.
        return value ? SpanText(*value).toStdString() : std::string("-");
    };
    for (const AlarmLimit& limit : parsed.limits) {
        text += std::to_string(limit.device) + "/" + std::to_string(limit.sensor) + ":" + bound(limit.low) + ".." +
                bound(limit.high) + " w" + bound(limit.warningLow) + ".." + bound(limit.warningHigh) + " d" +
                span(limit.delay) + " r" + span(limit.reminder) + " @" + std::to_string(limit.line) + "; ";
    }
    text += "delay " + SpanText(parsed.defaults.delay).toStdString() + ", reminder " +
            SpanText(parsed.defaults.reminder).toStdString() + ", silence " + span(parsed.defaults.silence);
    return text;
}

struct LineCase {
    const char* name;
    QByteArray contents;
    std::string rules;
    std::vector<std::pair<int, const char*>> problems;
};

// Has to stand before LineCases: both are built at start-up in the order of their definitions, and
// the table joins this text into its rows.
const std::string Defaults = "delay 1, reminder 0, silence -";

const LineCase LineCases[] = {
    {"an old line: the critical range alone", "1;1;18;25\r\n", "0/1:18..25 w-..- d- r- @1; " + Defaults, {}},
    {"both ranges", "1;1;10;30;15;25\r\n", "0/1:10..30 w15..25 d- r- @1; " + Defaults, {}},
    {"a warning range alone", "1;2;;;;27,5\r\n", "0/2:-..- w-..27.5 d- r- @1; " + Defaults, {}},
    {"delay and reminder", "1;1;;30;;25;3;10m\r\n", "0/1:-..30 w-..25 d3 r10m @1; " + Defaults, {}},
    {"a delay in seconds, no reminder", "1;1;;30;;;90s;0\r\n", "0/1:-..30 w-..- d90s r0 @1; " + Defaults, {}},
    {"the device's answers", "\r\n2;0;;;;;5;1h\r\n", "1/0:-..- w-..- d5 r1h @2; " + Defaults, {}},
    {"settings, accented or not",
     "k\xC3\xA9sleltet\xC3\xA9s=2\nemlekezteto = 30m\ncsend=4\n1;1;;30\n",
     "0/1:-..30 w-..- d- r- @4; delay 2, reminder 30m, silence 4", {}},
    {"the warning range outside the critical one", "1;1;10;30;5;25\n1;1;10;30;15;35\n", Defaults,
     {{1, "a figyelmeztetés határa a riasztás határain kívül esik"},
      {2, "a figyelmeztetés határa a riasztás határain kívül esik"}}},
    {"warning bounds crossed", "1;1;;;25;15\n", Defaults, {{1, "a figyelmeztetés alsó határa nagyobb a felsőnél"}}},
    {"a bound on the device's answers", "1;0;;30\n", Defaults,
     {{1, "az eszköz válaszának (0. szenzor) nincs határa, csak késleltetése és emlékeztetője"}}},
    {"a span that is not one", "1;1;;30;;;3x\n1;1;;30;;;;-1\n", Defaults,
     {{1, "a késleltetés nem szám (lekérdezések) vagy s, m, h végű idő"},
      {2, "az emlékeztető nem szám (lekérdezések) vagy s, m, h végű idő"}}},
    {"nine fields", "1;1;;30;;;;;\n", Defaults,
     {{1, "a sorban 4–8, pontosvesszővel elválasztott mezőnek kell lennie, nem 9"}}},
    {"a setting unknown, a setting twice", "ido=3\ncsend=2\ncsend=3\n", "delay 1, reminder 0, silence 2",
     {{1, "ismeretlen beállítás (késleltetés=, emlékeztető= vagy csend= lehet)"},
      {3, "ez a beállítás már szerepel (2. sor)"}}},
    {"a value limited twice", "1;1;;30\n\n1;1;;25\n", "0/1:-..30 w-..- d- r- @1; " + Defaults,
     {{3, "ennek az értéknek már van határa (1. sor)"}}},
};

} // namespace

TEST(AlarmLimitsLines, NewFieldsAndSettingsAndEveryBadLineWithItsReason)
{
    for (const LineCase& c : LineCases) {
        SCOPED_TRACE(c.name);
        const AlarmLimits parsed = ParseAlarmLimits(SplitLines(c.contents));
        EXPECT_EQ(DescribeLimits(parsed), c.rules);
        std::vector<std::pair<int, std::string>> problems;
        for (const AlarmLineProblem& problem : parsed.problems)
            problems.emplace_back(problem.line, problem.reason.toStdString());
        // The expected reasons are copied into std::string because pairs of const char* would
        // compare addresses, not texts.
        std::vector<std::pair<int, std::string>> expected;
        for (const auto& [line, reason] : c.problems)
            expected.emplace_back(line, reason);
        EXPECT_EQ(problems, expected);
        // What the dialog writes reads back as the same rules.
        const AlarmLimits again = ParseAlarmLimits(SplitLines(FormatAlarmLimits(parsed.limits, parsed.defaults)));
        EXPECT_EQ(again.rules(), parsed.rules());
        // Refused lines are not among the limits, so they are not written either and the second
        // reading has nothing to report.
        EXPECT_TRUE(again.problems.isEmpty());
    }
    // A line of the old four fields is written back with four.
    EXPECT_EQ(FormatAlarmLimits(ParseAlarmLimits({"1;1;18;25"}).limits), "1;1;18;25\r\n");
}

// The lines alone do not tell a device's model, so the parser accepts sensors up to 6. The watch
// compares limits with the model once the device answers, and reports a limit it cannot follow.
TEST(AlarmLimitsLines, ALimitOnASensorTheModelLacksIsRefusedOnceItsModelIsKnown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("riasztas.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1;1;;25\r\n1;5;;30\r\n2;6;;30\r\n");
    file.close();
    AlarmWatch watch;
    QStringList refused;
    QObject::connect(&watch, &AlarmWatch::limitRefused, [&](const QString& text) { refused << text; });
    EXPECT_EQ(watch.load(dir.path()), std::nullopt) << "the models are not known at load";
    watch.turnEnded(TurnOf("silent", TwoSensor));
    EXPECT_TRUE(refused.isEmpty()) << "a silent device tells no model";
    watch.turnEnded(TurnOf("20", TwoSensor));
    // A second answer must not repeat the message: the list compared below holds it once.
    watch.turnEnded(TurnOf("20", TwoSensor));
    EXPECT_EQ(refused, QStringList{QStringLiteral("A riasztas.ini fájl 2. sora hibás: a Dravon5-2 típusú 1. eszköznek "
                                                  "nincs 5. szenzora, ezt a riasztási határt a program nem figyeli!")});
}
