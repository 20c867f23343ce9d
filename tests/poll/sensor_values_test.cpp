/*
 * Checks how the texts read from a device become numbers and named values. SensorNumber is tried
 * with a Hungarian locale on spellings it must accept and refuse. TurnValues gets a model from
 * FindModel, the texts by slot and the numbers by slot, and must return one entry per measured
 * value in slot order.
 */
#include "polling/sensor_values.h"

#include <gtest/gtest.h>

namespace {

const QLocale Hungarian(QLocale::Hungarian, QLocale::Hungary);

// Fills the slots from 0 upwards and leaves the rest empty. The list must not be longer than
// ReadingSlots, as the index is not checked.
ReadingSlots Slots(std::initializer_list<const char*> texts)
{
    ReadingSlots readings{};
    std::size_t i = 0;
    for (const char* text : texts)
        readings[i++] = text;
    return readings;
}

TEST(SensorNumber, ReadsOnlyPlainDecimalsInTheLocalesOrThePointForm)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<double> expected;
    };
    // A refused text gives no number at all, not its readable part: "21,1" gives 21.1, but with a
    // unit after it the result is nullopt.
    const Case cases[] = {
        {"decimal comma", "21,1", 21.1},
        {"negative", "-3,5", -3.5},
        {"whole number", "40", 40.0},
        {"point form", "19.5", 19.5},
        {"missing", "---", std::nullopt},
        {"empty", "", std::nullopt},
        {"group separator", "1 234,5", std::nullopt},
        {"two separators", "1,2,3", std::nullopt},
        {"exponent", "1e3", std::nullopt},
        {"infinity", "inf", std::nullopt},
        {"sign alone", "-", std::nullopt},
        {"unit glued on", "21,1 C\xB0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison is exact, so the parsed number must be the same double as the literal.
        EXPECT_EQ(SensorNumber(c.text, Hungarian), c.expected);
    }
}

TEST(TurnValues, EachModelGivesItsValuesWithTheirNamesAndNumbersInRowOrder)
{
    struct Expected {
        // Counts from 1 and equals the slot of the value in these cases.
        int sensor;
        SensorKind kind;
        const char* name;
        const char* text;
        std::optional<double> value;
    };
    struct Case {
        const char* model;
        // Slot 0 is the device, then come the values, then the names. Dravon5-4 has values in 1 to
        // 4 and names in 5 to 8, so sensor 2 is "2" with the name "b". Dravon5-RH has three values
        // but two names: slots 1 and 2 share "Labor" from slot 4, and slot 3 takes "Folyoso" from
        // slot 5.
        ReadingSlots readings;
        std::vector<std::pair<int, double>> numbers;   // slot, number as the channel read it
        std::vector<Expected> values;
    };
    constexpr SensorKind T = SensorKind::Temperature;
    constexpr SensorKind H = SensorKind::Humidity;
    // The numbers are not the texts' on purpose: a value's number is the
    // one the channel read, never one read back out of its text.
    const Case cases[] = {
        {"Dravon5-RH", Slots({"dev", "50,3", "19,7", "---", "Labor", "Folyoso"}), {{1, 50.25}, {2, 19.75}},
         {{1, H, "Labor", "50,3", 50.25}, {2, T, "Labor", "19,7", 19.75}, {3, T, "Folyoso", "---", std::nullopt}}},
        {"Dravon5-2", Slots({"dev", "23,4", "21", "A", "B"}), {{1, 23.4}, {2, 21.0}},
         {{1, T, "A", "23,4", 23.4}, {2, T, "B", "21", 21.0}}},
        {"Dravon5-4", Slots({"dev", "1", "2", "3", "4", "a", "b", "c", "d"}), {{1, 1}, {2, 2}, {3, 3}, {4, 4}},
         {{1, T, "a", "1", 1.0}, {2, T, "b", "2", 2.0}, {3, T, "c", "3", 3.0}, {4, T, "d", "4", 4.0}}},
        {"Dravon5-6", Slots({"dev", "1", "2", "3", "4", "5", "6", "a", "b", "c", "d", "e", "f"}),
         {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}},
         {{1, T, "a", "1", 1.0}, {2, T, "b", "2", 2.0}, {3, T, "c", "3", 3.0}, {4, T, "d", "4", 4.0},
          {5, T, "e", "5", 5.0}, {6, T, "f", "6", 6.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const DeviceModel* model = FindModel(c.model);
        ASSERT_NE(model, nullptr);
        // Slots that a case does not list keep no number, which is why sensor 3 of Dravon5-RH
        // expects nullopt beside its "---".
        ReadingNumbers numbers{};
        for (const auto& [slot, number] : c.numbers)
            numbers[static_cast<std::size_t>(slot)] = number;
        const std::vector<SensorValue> values = TurnValues(*model, c.readings, numbers);
        // Must stop the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(values.size(), c.values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i].sensor, c.values[i].sensor);
            EXPECT_EQ(values[i].kind, c.values[i].kind);
            EXPECT_EQ(values[i].name, QByteArray(c.values[i].name));
            EXPECT_EQ(values[i].valueText, QByteArray(c.values[i].text));
            EXPECT_EQ(values[i].value, c.values[i].value);
        }
    }
}

}  // namespace
