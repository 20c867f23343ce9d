/*
 * Checks how a device's slots become the fourteen cells of its grid row, without an engine or
 * queries. One set of tests covers devices that answered, one covers silent devices, and the last
 * covers the heading. A row may also be absent, meaning the grid keeps what it showed, so the
 * tests check for a value before looking into it. Building a failure row also writes placeholders
 * into the slots it is given, and the tests compare those as well.
 */
#include "polling/row_builder.h"
#include "poll_fakes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using RowTexts = std::array<Text, GridColumns>;

// Each slot's text carries its own number, so a cell shows which slot it was taken from: "s4" in
// cell 1 means slot 4.
const ReadingSlots NumberedSlots{"Kazan", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12"};
// The name came but no other value did. Such a device still counts as answered, so its row ends in
// " OK " and units follow the placeholders.
const ReadingSlots NothingRead{"Kazan", "---", "---", "---", "---", "---", "---",
                               "---",   "---", "---", "---", "---", "---"};

struct ReadingRowCase {
    const char* label;
    Text model;
    ReadingSlots readings;
    RowTexts cells;
};

// Slots hold values before names, while cells pair each name with its value. For six sensors,
// sensor 1 takes slot 7 and then slot 1, sensor 2 slot 8 and then slot 2. The two-sensor row has a
// fixed "---" in cell 2, even though every slot is filled.
const ReadingRowCase ReadingRows[] = {
    {"humidity", "Dravon5-RH", NumberedSlots,
     {"Kazan", "s4", "s1 %", "s2 C\xB0", "s5", "s3 C\xB0", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ",
      " OK "}},
    {"humidity without answers", "Dravon5-RH", NothingRead,
     {"Kazan", "---", "--- %", "--- C\xB0", "---", "--- C\xB0", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ",
      " -- ", " OK "}},
    {"two-sensor", "Dravon5-2", NumberedSlots,
     {"Kazan", "s3", "---", "s1 C\xB0", "s4", "s2 C\xB0", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ",
      " OK "}},
    {"four-sensor", "Dravon5-4", NumberedSlots,
     {"Kazan", "s5", "s1 C\xB0", "s6", "s2 C\xB0", "s7", "s3 C\xB0", "s8", "s4 C\xB0", " -- ", " -- ", " -- ", " -- ",
      " OK "}},
    {"four-sensor without answers", "Dravon5-4", NothingRead,
     {"Kazan", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", " -- ", " -- ", " -- ",
      " -- ", " OK "}},
    {"six-sensor", "Dravon5-6", NumberedSlots,
     {"Kazan", "s7", "s1 C\xB0", "s8", "s2 C\xB0", "s9", "s3 C\xB0", "s10", "s4 C\xB0", "s11", "s5 C\xB0", "s12",
      "s6 C\xB0", " OK "}},
};

// An answered device's row: its model's layout, every cell black on white.
TEST(ReadingRow, EachModelHasItsLayout)
{
    for (const ReadingRowCase& row : ReadingRows) {
        SCOPED_TRACE(row.label);
        const std::optional<GridRow> built = ReadingRow(row.model, row.readings);
        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(RowOf({row.cells.begin(), row.cells.end()}, CellStyles::Normal), *built);
    }
}

// Near misses of real names, such as a trailing blank, other case or marker brackets, must not be
// taken for a model. The first entry is different: it means that no description came.
const Text UnknownModels[] = {"---", "Linux box", "<Dravon5-4>", "Dravon5-4 ", "dravon5-6", ""};

// A device that answers as no model of the table: its name, and in the
// status cell that it is no thermometer ("nem hőmérő"). One whose
// description did not come may be a thermometer: its row stays as it was.
TEST(ReadingRow, OtherModelSaysItIsNoThermometer)
{
    for (const Text& model : UnknownModels) {
        SCOPED_TRACE(model.constData());
        const std::optional<GridRow> built = ReadingRow(model, NumberedSlots);
        if (model == NoValue) {
            EXPECT_FALSE(built.has_value());
            continue;
        }
        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(RowOf({"Kazan", "", "", "", "", "", "", "", "", "", "", "", "", "nem h\xF5m\xE9r\xF5"},
                        CellStyles::Normal),
                  *built);
    }
}

// Holds both results of a failure: the row returned and the slots as they are left.
struct FailureRowCase {
    const char* label;
    Text model;
    RowTexts cells;
    ReadingSlots readingsAfter;   // slot 0 "---", the rest "old" unless a placeholder was set
};

// Cells and slots do not line up alike for all models. In the humidity and two-sensor cases the
// placeholders sit one cell before their slots, so "--- %" is in slot 2 but cell 1; with four or
// six sensors the numbers agree. The number of blanks around the dashes matters too, as the texts
// are compared exactly.
const FailureRowCase FailureRows[] = {
    {"humidity", "Dravon5-RH",
     {"10.0.0.7", "--- %", "--- C\xB0", "---", "--- C\xB0", "---", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ",
      " --  ", " Hiba! "},
     {"---", "---", "--- %", "--- C\xB0", "---", "--- C\xB0", "---", "old", "old", "old", "old", "old", "old"},
     },
    {"two-sensor", "Dravon5-2",
     {"10.0.0.7", "--- C\xB0", "---", "--- C\xB0", "---", " -- ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ",
      " --  ", " Hiba! "},
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "old", "old", "old", "old", "old", "old", "old"},
     },
    {"four-sensor", "Dravon5-4",
     {"10.0.0.7", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", " --  ", " --  ",
      " --  ", " --  ", " Hiba! "},
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "old", "old", "old",
      "old"},
     },
    {"six-sensor", "Dravon5-6",
     {"10.0.0.7", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0",
      "---", "--- C\xB0", " Hiba! "},
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0",
      "---", "--- C\xB0"},
     },
    {"no description either", "---",
     {"10.0.0.7", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ",
      " --  ", " Hiba! "},
     {"---", "old", "old", "old", "old", "old", "old", "old", "old", "old", "old", "old", "old"},
     },
};

// A silent device's row: red on silver, its host where its name would be,
// its model's placeholders, which are also left in its slots for the log.
TEST(FailureRow, EachModelHasItsPlaceholderRow)
{
    for (const FailureRowCase& row : FailureRows) {
        SCOPED_TRACE(row.label);
        ReadingSlots readings;
        // "old" marks the slots, so any that the call leaves alone can be told from those it sets.
        readings.fill("old");
        readings[0] = NoValue;

        const std::optional<GridRow> built = FailureRow(row.model, readings, "10.0.0.7");

        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(RowOf({row.cells.begin(), row.cells.end()}, CellStyles::Failed), *built);
        // The call changes readings in place, so this comparison has to come after it.
        EXPECT_EQ(row.readingsAfter, readings);
    }
}

TEST(FailureRow, OtherModelLeavesTheRowAndTheSlotsAsTheyWere)
{
    for (const Text& model : UnknownModels) {
        // A missing description does get a failure row, covered by the last case of the table
        // above; only the other names yield none.
        if (model == NoValue)
            continue;
        SCOPED_TRACE(model.constData());
        ReadingSlots readings;
        readings.fill("old");
        readings[0] = NoValue;
        // Copied before the call, since the same slots are handed over for changing.
        const ReadingSlots before = readings;

        EXPECT_FALSE(FailureRow(model, readings, "10.0.0.7").has_value());
        EXPECT_EQ(before, readings);
    }
}

TEST(HeadingRow, CaptionsInWhiteOnTeal)
{
    std::array<Text, GridColumns> captions;
    // A different caption in each column makes a swapped or skipped one show up.
    for (int column = 0; column < GridColumns; ++column)
        captions[std::size_t(column)] = "Oszlop " + QByteArray::number(column);
    // One caption has bytes above 7F, which must reach the row unchanged.
    captions[3] = "H\xF5m\xE9rs\xE9klet";

    const GridRow row = HeadingRow(captions);

    EXPECT_EQ(RowOf({captions.begin(), captions.end()}, CellStyles::Heading), row);
}

}  // namespace
