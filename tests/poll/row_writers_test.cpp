/*
 * Checks the two functions that fill one grid row after a device's turn: WriteReadingRow with the
 * readings of a device that answered, WriteFailureRow with placeholders. Both take the row number
 * and the model from MonitorState, write to a FakeGrid that records sets and repaints as text
 * events, and leave the outcome in RowReplyOk. The case tables give the expected cells per model,
 * and RowEvents turns them into an exact event sequence, so the order of writes and repaints is
 * tested along with the texts. Two tests hook onRepaint instead, to see what the flag says at the
 * moment of painting.
 */
#include "polling/row_writers.h"
#include "poll_fakes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using RowTexts = std::array<Text, GridColumns>;

// Slot n holds "sn", so an expected cell names the slot it comes from: "s4" in column 1 of the
// humidity row means that slot 4 goes there.
const ReadingSlots Numbered{"Kazan", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12"};
// Slot 0 still holds a name while slots 1 to 12 are "---". Such a row still counts as answered and
// ends in " OK ".
const ReadingSlots NothingRead{"Kazan", "---", "---", "---", "---", "---", "---",
                               "---",   "---", "---", "---", "---", "---"};

// The writes of one row in column order, with a repaint after every write
// from firstRepaint on.
std::vector<QByteArray> RowEvents(int row, const RowTexts& texts, int firstRepaint)
{
    // For row 4 and firstRepaint 1 the humidity list starts "set 0 4 Kazan", "set 1 4 s4",
    // "repaint": nothing is painted between columns 0 and 1. The 14 columns then give 27 events;
    // with firstRepaint 0 they give 28.
    std::vector<QByteArray> events;
    for (int column = 0; column < GridColumns; ++column) {
        events.push_back("set " + QByteArray::number(column) + " " + QByteArray::number(row) + " " +
                         texts[std::size_t(column)]);
        if (column >= firstRepaint)
            events.push_back("repaint");
    }
    return events;
}

struct ReadingRowCase {
    const char* label;
    Text model;
    ReadingSlots readings;
    RowTexts cells;
};

// Names sit in the slots after the values, so the columns mix the two: the two-sensor row takes
// values from slots 1 and 2 and names from 3 and 4. Its column 2 is a fixed "---", as Numbered has
// a text in each slot. A unit is added even to a missing reading, giving "--- %".
const ReadingRowCase ReadingRows[] = {
    {"humidity", "Dravon5-RH", Numbered,
     {"Kazan", "s4", "s1 %", "s2 C\xB0", "s5", "s3 C\xB0", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ",
      " OK "}},
    {"humidity without answers", "Dravon5-RH", NothingRead,
     {"Kazan", "---", "--- %", "--- C\xB0", "---", "--- C\xB0", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ",
      " -- ", " OK "}},
    {"two-sensor", "Dravon5-2", Numbered,
     {"Kazan", "s3", "---", "s1 C\xB0", "s4", "s2 C\xB0", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ", " -- ",
      " OK "}},
    {"four-sensor", "Dravon5-4", Numbered,
     {"Kazan", "s5", "s1 C\xB0", "s6", "s2 C\xB0", "s7", "s3 C\xB0", "s8", "s4 C\xB0", " -- ", " -- ", " -- ", " -- ",
      " OK "}},
    {"four-sensor without answers", "Dravon5-4", NothingRead,
     {"Kazan", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", " -- ", " -- ", " -- ",
      " -- ", " OK "}},
    {"six-sensor", "Dravon5-6", Numbered,
     {"Kazan", "s7", "s1 C\xB0", "s8", "s2 C\xB0", "s9", "s3 C\xB0", "s10", "s4 C\xB0", "s11", "s5 C\xB0", "s12",
      "s6 C\xB0", " OK "}},
};

TEST(WriteReadingRow, EachModelWritesItsLayoutColumnByColumn)
{
    for (const ReadingRowCase& row : ReadingRows) {
        SCOPED_TRACE(row.label);
        MonitorState state;
        state.CurrentRow = 4;
        state.DeviceModel = row.model;
        state.LastReplyOk = true;
        // Starts false, so the true expected below can only come from the call.
        state.RowReplyOk[4] = false;
        FakeGrid grid;

        WriteReadingRow(state, grid, row.readings);

        EXPECT_EQ(RowEvents(4, row.cells, 1), grid.events);
        EXPECT_TRUE(state.RowReplyOk[4]);
        EXPECT_TRUE(state.LastReplyOk);
    }
}

TEST(WriteReadingRow, EveryCellIsPaintedAsTheRowsOwnOutcome)
{
    MonitorState state;
    state.CurrentRow = 2;
    state.DeviceModel = "Dravon5-2";
    state.RowReplyOk[2] = false;
    FakeGrid grid;
    int paintsAsFailed = 0;
    // Counts repaints made while the row's flag is still false. The flag must be set before the
    // first repaint; a check after the call alone would not notice that it was set too late.
    grid.onRepaint = [&] { paintsAsFailed += state.RowReplyOk[2] ? 0 : 1; };

    WriteReadingRow(state, grid, Numbered);

    EXPECT_EQ(0, paintsAsFailed);
}

// Model names must match exactly: brackets, a trailing blank or a lower-case first letter make
// them unknown. "---" is unknown to WriteReadingRow only, since WriteFailureRow has a row of its
// own for it.
const Text UnknownModels[] = {"---", "Linux box", "<Dravon5-4>", "Dravon5-4 ", "dravon5-6", ""};

TEST(WriteReadingRow, OtherModelLeavesRowUntouched)
{
    for (const Text& model : UnknownModels) {
        SCOPED_TRACE(model.constData());
        MonitorState state;
        state.CurrentRow = 3;
        state.DeviceModel = model;
        state.RowReplyOk[3] = false;
        FakeGrid grid;

        WriteReadingRow(state, grid, Numbered);

        EXPECT_TRUE(grid.events.empty());
        // Still the false from above: a row that is not written keeps its earlier outcome.
        EXPECT_FALSE(state.RowReplyOk[3]);
    }
}

// Besides the cells, a failure row changes the caller's readings and, for some models,
// LastReplyOk, so each case lists those too.
struct FailureRowCase {
    const char* label;
    Text model;
    RowTexts cells;
    ReadingSlots readingsAfter;   // slot 0 "---", the rest "old" unless a placeholder was set
    // 1 for the known models, which leave column 0 unpainted until column 1 is written; 0 for the
    // row without a description.
    int firstRepaint;
    bool clearsLastReplyOk;
};

// Placeholders also go into the readings, at an offset that depends on the model. Humidity and
// two-sensor put column c into slot c + 1, so "--- %" from column 1 lands in slot 2; four-sensor
// and six-sensor put column c into slot c. Filler cells leave their slots "old". The filler here
// ends in two blanks, except for column 5 of the two-sensor row, which ends in one.
const FailureRowCase FailureRows[] = {
    {"humidity", "Dravon5-RH",
     {"---", "--- %", "--- C\xB0", "---", "--- C\xB0", "---", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ",
      " --  ", " Hiba! "},
     {"---", "---", "--- %", "--- C\xB0", "---", "--- C\xB0", "---", "old", "old", "old", "old", "old", "old"},
     1, true},
    {"two-sensor", "Dravon5-2",
     {"---", "--- C\xB0", "---", "--- C\xB0", "---", " -- ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ",
      " --  ", " Hiba! "},
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "old", "old", "old", "old", "old", "old", "old"},
     1, true},
    {"four-sensor", "Dravon5-4",
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", " --  ", " --  ",
      " --  ", " --  ", " Hiba! "},
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "old", "old", "old",
      "old"},
     1, true},
    {"six-sensor", "Dravon5-6",
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0",
      "---", "--- C\xB0", " Hiba! "},
     {"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0", "---", "--- C\xB0",
      "---", "--- C\xB0"},
     1, true},
    {"no description either", "---",
     {" --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ", " --  ",
      " --  ", " Hiba! "},
     {"---", "old", "old", "old", "old", "old", "old", "old", "old", "old", "old", "old", "old"},
     0, false},
};

TEST(WriteFailureRow, EachModelWritesItsPlaceholderRow)
{
    for (const FailureRowCase& row : FailureRows) {
        // Both starting values are needed: from false alone, a row that clears LastReplyOk would
        // look the same as one that keeps it.
        for (const bool lastReplyOkBefore : {true, false}) {
            SCOPED_TRACE(row.label);
            SCOPED_TRACE(lastReplyOkBefore ? "after an answered device" : "after a silent device");
            MonitorState state;
            state.CurrentRow = 7;
            state.DeviceModel = row.model;
            state.LastReplyOk = lastReplyOkBefore;
            state.RowReplyOk[7] = true;
            ReadingSlots readings;
            readings.fill("old");
            readings[0] = NoValue;
            FakeGrid grid;

            WriteFailureRow(state, grid, readings);

            EXPECT_EQ(RowEvents(7, row.cells, row.firstRepaint), grid.events);
            EXPECT_EQ(row.readingsAfter, readings);
            EXPECT_EQ(row.clearsLastReplyOk ? false : lastReplyOkBefore, state.LastReplyOk);
            EXPECT_FALSE(state.RowReplyOk[7]);
        }
    }
}

TEST(WriteFailureRow, EveryCellIsPaintedAsFailed)
{
    // These two differ in where painting starts. For "---" column 0 is painted at once, so the
    // flag must be false before that first repaint.
    for (const char* model : {"Dravon5-4", "---"}) {
        SCOPED_TRACE(model);
        MonitorState state;
        state.CurrentRow = 1;
        state.DeviceModel = model;
        ReadingSlots readings{};
        readings[0] = NoValue;
        FakeGrid grid;
        int paintsAsAnswered = 0;
        grid.onRepaint = [&] { paintsAsAnswered += state.RowReplyOk[1] ? 1 : 0; };

        WriteFailureRow(state, grid, readings);

        EXPECT_EQ(0, paintsAsAnswered);
    }
}

TEST(WriteFailureRow, OtherModelLeavesRowAndStateUntouched)
{
    for (const Text& model : UnknownModels) {
        // "---" gets the neutral failure row and a cleared flag, so it cannot be expected to leave
        // things untouched.
        if (model == NoValue)
            continue;
        SCOPED_TRACE(model.constData());
        MonitorState state;
        state.CurrentRow = 3;
        state.DeviceModel = model;
        state.LastReplyOk = true;
        ReadingSlots readings;
        readings.fill("old");
        readings[0] = NoValue;
        const ReadingSlots before = readings;
        FakeGrid grid;

        WriteFailureRow(state, grid, readings);

        EXPECT_TRUE(grid.events.empty());
        EXPECT_EQ(before, readings);
        EXPECT_TRUE(state.LastReplyOk);
        // Not set above, so this relies on RowReplyOk starting out true.
        EXPECT_TRUE(state.RowReplyOk[3]);
    }
}

TEST(RowWriters, OtherRowsKeepTheirOutcome)
{
    MonitorState state;
    // The neighbours of row 2 hold opposite values: row 1 would show a stray true, row 3 a stray
    // false.
    state.RowReplyOk[1] = false;
    state.RowReplyOk[3] = true;
    FakeGrid grid;
    ReadingSlots readings = NothingRead;
    readings[0] = NoValue;

    state.CurrentRow = 2;
    state.DeviceModel = "Dravon5-6";
    WriteFailureRow(state, grid, readings);
    state.CurrentRow = 20;   // the last stored row
    state.DeviceModel = "Dravon5-2";
    WriteReadingRow(state, grid, Numbered);

    EXPECT_FALSE(state.RowReplyOk[1]);
    EXPECT_FALSE(state.RowReplyOk[2]);
    EXPECT_TRUE(state.RowReplyOk[3]);
    EXPECT_TRUE(state.RowReplyOk[20]);
    // Cell takes the column first, then the row; column 13 holds the outcome text.
    EXPECT_EQ(" OK ", grid.Cell(13, 20));
}

}  // namespace
