// The alarm state of values and devices across sequences of turns: the
// hysteresis at both bounds, values not read, devices that fall silent, and
// exactly the changes told.
#include "alarm/alarm_text.h"
#include "tests/support/polled_turn.h"
#include "alarm/alarm_tracker.h"
#include "alarm/alarm_watch.h"
#include "core/text_encoding.h"
#include "polling/device_models.h"
#include "support/print_to.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compared by its characters in TurnOf, so it works as a one-value row, {Silent}, wherever a list
// of values is expected.
constexpr const char* Silent = "silent";

const Text ModelHumidity = "Dravon5-RH";
const Text ModelTwoSensor = "Dravon5-2";
const Text ModelFourSensor = "Dravon5-4";
const Text ModelSixSensor = "Dravon5-6";

// A turn of a device of the model with the values in the row's order ("---"
// for a value not read; Silent for a turn without an answer), the device at
// host as "ip.ini" names it.
DeviceTurn TurnOf(int device, const Text& model, const std::vector<const char*>& values, const Text& host = "10.0.0.5")
{
    DeviceTurn turn;
    turn.device = device;
    turn.host = host;
    turn.model = model;
    // Only the first value is looked at. A silent turn returns early without setting answered, and
    // its readings, the device's name in readings[0] included, are "---". A test that expects a
    // name for a silent device therefore needs an answered turn before it.
    if (!values.empty() && std::string(values[0]) == Silent) {
        turn.readings.fill("---");
        return AsPolled(turn);
    }
    turn.answered = true;
    turn.readings[0] = "Szerverterem";
    if (model == ModelHumidity) {
        // humidity, the two temperatures, then the two names
        for (int i = 0; i < 3; ++i)
            turn.readings[1 + i] = values.at(i);
        // The three values fill readings[1] to [3], so the names start at 4. A row with fewer than
        // three values throws at values.at().
        turn.readings[4] = "Rack";
        turn.readings[5] = "Padlo";
    } else {
        // The number of values stands for the model's number of sensors, so a row must give a
        // value for each sensor or the names land in the wrong place.
        const int sensors = int(values.size());
        for (int k = 1; k <= sensors; ++k) {
            // Values come first, then as many names: with four sensors the values are in
            // readings[1] to [4] and the names in [5] to [8]; with two, the values are in [1] and
            // [2] and the names in [3] and [4].
            turn.readings[k] = values[k - 1];
            turn.readings[sensors + k] = "Szenzor " + QByteArray::number(k);
        }
    }
    return AsPolled(turn);
}

std::string Describe(const AlarmChange& change)
{
    // Indexed by the number of the event, so the order here must follow that of AlarmEvent. An
    // event added there without a word here would read past the end.
    const char* names[] = {"high", "low", "inside", "down", "up"};
    std::string text = names[int(change.event)];
    // Sensor 0 marks a change of the device itself, which has no value: "down" against "high 1
    // 26.0". The value is the text as it was read, so "26" and "26.0" are different results.
    if (change.sensor != 0)
        text += " " + std::to_string(change.sensor) + " " + change.valueText.toStdString();
    return text;
}

// The limits are set once, then the turns go in order to one tracker, as turns of device 0. Limits
// for another device therefore must stay without effect.
struct SequenceCase {
    const char* name;
    Text model;
    std::vector<AlarmLimit> limits;
    std::vector<std::vector<const char*>> turns;
    std::vector<std::string> changes;   // all changes of all turns, in order
    AlarmLevel last;                    // the level of sensor 1 at the end
};

// Short names for the table below. They have to stand between the model texts and the table, since
// objects in one file are initialized in the order of their definition.
const Text Four = ModelFourSensor;
const Text Humid = ModelHumidity;
// Device 0, sensor 1, from 18 to 25. The cases below show a margin of 0.5 for temperatures: a high
// value is inside again at 24.5, a low one at 18.5.
const AlarmLimit Room{0, 1, 18.0, 25.0};

// A bound is passed only beyond it, and left only a full margin back. In the case of the upper
// bound 25.1 is high, 24.8 and 24.6 are still high, 24.5 is inside, 25.0 tells nothing because it
// is on the bound, and 25.2 is high again. Text that is no number, "---" or "abc", leaves the
// state alone. The first reading is told only when it is out of bounds.
const SequenceCase SequenceCases[] = {
    {"inside from the start: nothing to tell", Four, {Room}, {{"21.0", "22", "23", "24"}}, {}, AlarmLevel::Inside},
    {"out at the first turn: told at once", Four, {Room}, {{"26.0", "22", "23", "24"}}, {"high 1 26.0"},
     AlarmLevel::High},
    {"on the bound is inside", Four, {Room}, {{"25.0", "0", "0", "0"}, {"18.0", "0", "0", "0"}}, {},
     AlarmLevel::Inside},
    {"upper bound with its hysteresis", Four, {Room},
     {{"21.0", "0", "0", "0"}, {"25.1", "0", "0", "0"}, {"24.8", "0", "0", "0"}, {"24.6", "0", "0", "0"},
      {"24.5", "0", "0", "0"}, {"25.0", "0", "0", "0"}, {"25.2", "0", "0", "0"}},
     {"high 1 25.1", "inside 1 24.5", "high 1 25.2"}, AlarmLevel::High},
    {"lower bound with its hysteresis", Four, {Room},
     {{"17.9", "0", "0", "0"}, {"18.4", "0", "0", "0"}, {"18.5", "0", "0", "0"}, {"18.0", "0", "0", "0"}},
     {"low 1 17.9", "inside 1 18.5"}, AlarmLevel::Inside},
    {"hovering at a bound tells once", Four, {Room},
     {{"25.1", "0", "0", "0"}, {"24.9", "0", "0", "0"}, {"25.1", "0", "0", "0"}, {"24.9", "0", "0", "0"},
      {"25.3", "0", "0", "0"}},
     {"high 1 25.1"}, AlarmLevel::High},
    {"straight from above to below", Four, {Room}, {{"26", "0", "0", "0"}, {"10", "0", "0", "0"}},
     {"high 1 26", "low 1 10"}, AlarmLevel::Low},
    {"a value not read keeps its state", Four, {Room},
     {{"26.0", "0", "0", "0"}, {"---", "0", "0", "0"}, {"abc", "0", "0", "0"}, {"26.5", "0", "0", "0"}},
     {"high 1 26.0"}, AlarmLevel::High},
    {"only an upper bound", Four, {{0, 1, std::nullopt, 30.0}},
     {{"-40", "0", "0", "0"}, {"31", "0", "0", "0"}, {"29.5", "0", "0", "0"}}, {"high 1 31", "inside 1 29.5"},
     AlarmLevel::Inside},
    {"other sensors and devices are not limited", Four, {{1, 1, 0.0, 1.0}, {0, 3, 0.0, 1.0}},
     {{"99", "99", "0.5", "99"}}, {}, AlarmLevel::Unknown},
    {"the fourth sensor", Four, {{0, 4, std::nullopt, 20.0}}, {{"0", "0", "0", "20.6"}}, {"high 4 20.6"},
     AlarmLevel::Unknown},
    {"a device stops and starts answering", Four, {Room},
     {{"21", "0", "0", "0"}, {Silent}, {Silent}, {"21", "0", "0", "0"}}, {"down", "up"}, AlarmLevel::Inside},
    {"silent at the first turn", Four, {}, {{Silent}}, {"down"}, AlarmLevel::Unknown},
    {"a value out before the silence is not told again", Four, {Room},
     {{"26", "0", "0", "0"}, {Silent}, {"26", "0", "0", "0"}, {"24", "0", "0", "0"}},
     {"high 1 26", "down", "up", "inside 1 24"}, AlarmLevel::Inside},
    {"humidity is the first value, with a margin of 1 %", Humid, {{0, 1, std::nullopt, 60.0}},
     {{"61.0", "20", "20"}, {"59.5", "20", "20"}, {"59.0", "20", "20"}}, {"high 1 61.0", "inside 1 59.0"},
     AlarmLevel::Inside},
    {"the humidity model's temperatures are the second and third", Humid,
     {{0, 2, std::nullopt, 25.0}, {0, 3, 10.0, std::nullopt}},
     {{"50", "25.5", "9"}, {"50", "24.6", "10.4"}, {"50", "24.5", "10.5"}},
     {"high 2 25.5", "low 3 9", "inside 2 24.5", "inside 3 10.5"}, AlarmLevel::Unknown},
};

} // namespace

TEST(AlarmTracker, SequencesAcrossTheBoundsTellExactlyTheChanges)
{
    for (const SequenceCase& c : SequenceCases) {
        SCOPED_TRACE(c.name);
        // A new tracker for each case, or the states and the silence of the case before would hide
        // or add changes.
        AlarmTracker tracker;
        tracker.setLimits(c.limits);
        std::vector<std::string> changes;
        for (const auto& values : c.turns) {
            for (const AlarmChange& change : tracker.turn(TurnOf(0, c.model, values)))
                changes.push_back(Describe(change));
        }
        // The whole lists are compared, so a missing, an additional or a swapped change fails. Two
        // changes of one turn come in the order of their sensors, as in the last case: "high 2
        // 25.5" before "low 3 9".
        EXPECT_EQ(changes, c.changes);
        // Asks only for sensor 1 of device 0. Cases that limit other sensors expect Unknown here,
        // as a sensor without a limit has no state.
        EXPECT_EQ(tracker.level(0, 1), c.last);
    }
}

TEST(AlarmTracker, CellsOfValuesOutOfBoundsAreMarkedWhereTheRowShowsThem)
{
    struct CellCase {
        const char* name;
        Text model;
        int sensor;
        int column;
    };
    // The column depends on the model. Sensor 4 of the four-sensor model is in column 8 and sensor
    // 6 of the six-sensor one in 12, twice the sensor's number; the two-sensor model has its
    // values in 3 and 5, and the humidity model in 2, 3 and 5.
    const CellCase cases[] = {
        {"four-sensor sensor 1", ModelFourSensor, 1, 2},   {"four-sensor sensor 4", ModelFourSensor, 4, 8},
        {"six-sensor sensor 6", ModelSixSensor, 6, 12},    {"two-sensor sensor 1", ModelTwoSensor, 1, 3},
        {"two-sensor sensor 2", ModelTwoSensor, 2, 5},     {"humidity", ModelHumidity, 1, 2},
        {"humidity model sensor 1", ModelHumidity, 2, 3},  {"humidity model sensor 2", ModelHumidity, 3, 5},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValueColumn(c.model, c.sensor), c.column);
        AlarmTracker tracker;
        tracker.setLimits({{2, c.sensor, std::nullopt, 50.0}});
        // As many values as the model has, all 20 and so under the limit of 50. The round brackets
        // choose the constructor that takes a count and a value.
        std::vector<const char*> values(c.model == ModelSixSensor ? 6 : c.model == ModelFourSensor ? 4
                                        : c.model == ModelHumidity ? 3 : 2, "20");
        // Sensors count from 1, the list from 0. This is the one value above the limit, so exactly
        // one cell may be marked.
        values[c.sensor - 1] = "70";
        tracker.turn(TurnOf(2, c.model, values, "h"));
        for (int column = 0; column < GridColumns; ++column) {
            // Device 2 is shown in row 3, one below its index. Every column is checked, so a mark
            // on a neighbouring cell fails too.
            EXPECT_EQ(tracker.cellLevel(column, 3), column == c.column ? AlarmLevel::High : AlarmLevel::Inside)
                << "column " << column;
            EXPECT_EQ(tracker.cellLevel(column, 2), AlarmLevel::Inside) << "another device's row";
        }
        // A silent turn shows the failure row: nothing is marked in it.
        tracker.turn(TurnOf(2, c.model, {Silent}, "h"));
        // The cell and the state part here: the failure row has no value to mark, while level()
        // still answers High, which keeps the value from being told again when the device returns.
        EXPECT_EQ(tracker.cellLevel(c.column, 3), AlarmLevel::Inside);
        EXPECT_EQ(tracker.level(2, c.sensor), AlarmLevel::High) << "the value's state is kept";
    }
    // An unknown model, or a sensor the model does not have, gives -1 and no column.
    EXPECT_EQ(ValueColumn("Ismeretlen", 1), -1);
    EXPECT_EQ(ValueColumn(ModelTwoSensor, 3), -1);
}

TEST(AlarmTracker, NewLimitsKeepTheStateOfUnchangedOnes)
{
    AlarmTracker tracker;
    tracker.setLimits({{0, 1, std::nullopt, 25.0}, {0, 2, std::nullopt, 25.0}});
    tracker.turn(TurnOf(0, ModelTwoSensor, {"30", "30"}, "h"));
    // Sensor 1 gets the same limit again, sensor 2 a higher one, 35 in place of 25.
    tracker.setLimits({{0, 1, std::nullopt, 25.0}, {0, 2, std::nullopt, 35.0}});
    EXPECT_EQ(tracker.level(0, 1), AlarmLevel::High);
    // A changed limit drops the old state without telling "inside". The next turn judges 30
    // against 35 from the start, and a first value inside is not told.
    EXPECT_EQ(tracker.level(0, 2), AlarmLevel::Unknown);
    const auto changes = tracker.turn(TurnOf(0, ModelTwoSensor, {"30", "30"}, "h"));
    EXPECT_TRUE(changes.empty()) << "sensor 1 was told already, sensor 2 is inside its new limit";
}

TEST(AlarmTracker, ProblemsListWhatIsWrongNow)
{
    AlarmTracker tracker;
    tracker.setLimits({{0, 1, std::nullopt, 25.0}, {1, 1, std::nullopt, 25.0}});
    tracker.turn(TurnOf(0, ModelTwoSensor, {"30", "20"}, "a"));
    tracker.turn(TurnOf(1, ModelTwoSensor, {"30", "20"}, "b"));
    // Device 1 had a value out of bounds before it fell silent. While it is silent only the
    // silence is listed, not the old value.
    tracker.turn(TurnOf(1, ModelTwoSensor, {Silent}, "b"));
    std::vector<std::string> problems;
    for (const AlarmChange& problem : tracker.problems())
        problems.push_back(ProblemLine(problem).toStdString());
    // Ordered by device. The silent device still has the name from its answered turn, though its
    // last readings are all "---".
    EXPECT_EQ(problems, (std::vector<std::string>{"Szerverterem, Szenzor 1: 30 C°, túl magas",
                                                  "Szerverterem: nem válaszol"}));
}

TEST(AlarmText, ChangesAreToldInFull)
{
    AlarmTracker tracker;
    // Device 4 is the fifth for the user: the texts and the environment below count devices from
    // 1.
    tracker.setLimits({{4, 1, 40.0, 60.0}});
    const auto high = tracker.turn(TurnOf(4, ModelHumidity, {"61.5", "20", "20"}, "10.1.2.3"));
    ASSERT_EQ(high.size(), 1u);
    // The bounds are written in the system's locale, so the expected text is built the same way;
    // the value stays as the device sent it. Humidity is the first value and is told under the
    // first name, "Rack".
    EXPECT_EQ(AlarmLine(high[0]),
              QStringLiteral("Riasztás: túl magas érték: Szerverterem (5. eszköz, 10.1.2.3), 1. érzékelő (Rack): "
                             "61.5 % (alsó határ %1 %, felső határ %2 %)")
                  .arg(QLocale::system().toString(40), QLocale::system().toString(60)));
    const auto down = tracker.turn(TurnOf(4, ModelHumidity, {Silent}, "10.1.2.3"));
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(AlarmLine(down[0]),
              QStringLiteral("Riasztás: az eszköz nem válaszol: Szerverterem (5. eszköz, 10.1.2.3)"));

    // A device that never answered is named by its host, once.
    AlarmTracker fresh;
    const auto never = fresh.turn(TurnOf(0, ModelFourSensor, {Silent}, "homero.example"));
    ASSERT_EQ(never.size(), 1u);
    EXPECT_EQ(AlarmLine(never[0]), QStringLiteral("Riasztás: az eszköz nem válaszol: homero.example (1. eszköz)"));

    // Starts empty, so what is found in it was put there by AddAlarmEnvironment.
    QProcessEnvironment environment;
    AddAlarmEnvironment(environment, high[0]);
    const std::pair<const char*, const char*> expected[] = {
        {"DRAVON5_EVENT", "alarm"}, {"DRAVON5_STATE", "high"},      {"DRAVON5_DEVICE", "5"},
        {"DRAVON5_HOST", "10.1.2.3"}, {"DRAVON5_NAME", "Szerverterem"}, {"DRAVON5_SENSOR", "1"},
        {"DRAVON5_SENSOR_NAME", "Rack"}, {"DRAVON5_KIND", "humidity"}, {"DRAVON5_VALUE", "61.5"},
        {"DRAVON5_LOW", "40"},        {"DRAVON5_HIGH", "60"},
    };
    // A variable that is not set reads as an empty string, which differs from each expected value,
    // so a missing one fails as well.
    for (const auto& [name, value] : expected)
        EXPECT_EQ(environment.value(name).toStdString(), value) << name;
    EXPECT_EQ(environment.value("DRAVON5_MESSAGE"), AlarmLine(high[0]));
}

TEST(AlarmWatch, WatchesOnlyOnceALimitsFileIsThereAndTellsEachChangeWithItsHost)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AlarmWatch watch;
    std::vector<AlarmChange> changes;
    int statesChanged = 0;
    // No event loop runs in this test. The lambdas are called directly from within turnEnded, so
    // the counts can be checked right after it.
    QObject::connect(&watch, &AlarmWatch::changed, [&](const AlarmChange& change) { changes.push_back(change); });
    QObject::connect(&watch, &AlarmWatch::statesChanged, [&] { ++statesChanged; });

    // No "riasztas.ini": no alarms, not even for a silent device.
    EXPECT_EQ(watch.load(dir.path()), std::nullopt);
    EXPECT_FALSE(watch.enabled());
    watch.turnEnded(TurnOf(0, ModelTwoSensor, {Silent}));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(statesChanged, 0);

    QFile file(dir.filePath("riasztas.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Device 1 and sensor 1, counted from 1, no lower bound and an upper bound of 25. The second
    // line cannot be read as a limit.
    file.write("1;1;;25\r\nx\r\n");
    file.close();
    // The text returned is a warning, not a refusal: the broken line is left out, and the good one
    // is watched from here on.
    EXPECT_EQ(watch.load(dir.path()),
              QStringLiteral("A riasztas.ini fájl 2. sora hibás, ezt a riasztási határt a program nem figyeli!"));
    ASSERT_TRUE(watch.enabled());
    watch.turnEnded(TurnOf(0, ModelTwoSensor, {"26", "20"}, "homero-1.example"));
    // Exactly one change, with no "up" before it: the silent turn from before the file was there
    // left no state behind.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(Describe(changes[0]), "high 1 26");
    EXPECT_EQ(changes[0].host, Text("homero-1.example"));
    EXPECT_GE(statesChanged, 1);

    // Turned off: nothing more is told.
    watch.setLimits(std::nullopt);
    watch.turnEnded(TurnOf(0, ModelTwoSensor, {Silent}));
    EXPECT_EQ(changes.size(), 1u);
}

// The user's name for a device heads what is told of it; the device's own
// name and host still say which one it is, and a device without a label is
// told as before.
TEST(AlarmTexts, ALocalNameAndPlaceHeadTheTextsAndTheOwnNameStays)
{
    // Filled in by hand, without a tracker, so only the texts are tested.
    AlarmChange change;
    change.event = AlarmEvent::Down;
    change.device = 2;
    change.host = "10.1.2.3";
    change.name = "Szerverterem";
    struct Case {
        const char* name;
        QString localName;
        QString place;
        // The name the device sent, "---" if it never answered.
        Text sent;
        QString line;
        QString problem;
    };
    // The device's own name is added as "saját neve" only beside a local name, and only if it is
    // known: in the last case "---" is left out. A place alone does not replace the name, and the
    // short problem line does not show it.
    const Case cases[] = {
        {"no label", {}, {}, "Szerverterem",
         QStringLiteral("Riasztás: az eszköz nem válaszol: Szerverterem (3. eszköz, 10.1.2.3)"),
         QStringLiteral("Szerverterem: nem válaszol")},
        {"a local name", QStringLiteral("Gépterem A"), {}, "Szerverterem",
         QStringLiteral("Riasztás: az eszköz nem válaszol: Gépterem A (saját neve: Szerverterem, 3. eszköz, 10.1.2.3)"),
         QStringLiteral("Gépterem A: nem válaszol")},
        {"a place only", {}, QStringLiteral("3. rack"), "Szerverterem",
         QStringLiteral("Riasztás: az eszköz nem válaszol: Szerverterem (3. eszköz, 10.1.2.3, hely: 3. rack)"),
         QStringLiteral("Szerverterem: nem válaszol")},
        {"both, for a device that never answered", QStringLiteral("Gépterem A"), QStringLiteral("3. rack"), "---",
         QStringLiteral("Riasztás: az eszköz nem válaszol: Gépterem A (3. eszköz, 10.1.2.3, hely: 3. rack)"),
         QStringLiteral("Gépterem A: nem válaszol")},
    };
    // One change serves all cases, so each round must set all three fields, or a label would stay
    // for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        change.localName = c.localName;
        change.place = c.place;
        change.name = c.sent;
        EXPECT_EQ(AlarmLine(change), c.line);
        EXPECT_EQ(ProblemLine(change), c.problem);
        QProcessEnvironment environment;
        AddAlarmEnvironment(environment, change);
        EXPECT_EQ(environment.value("DRAVON5_LOCAL_NAME"), c.localName);
        EXPECT_EQ(environment.value("DRAVON5_PLACE"), c.place);
        // Passed through DisplayText because the sent name need not be shown as it is, "---" for
        // one.
        EXPECT_EQ(environment.value("DRAVON5_NAME"), DisplayText(c.sent));
    }
}
