#pragma once

#include "polling/grid_row.h"

#include <optional>

// The grid row of an answered device: its readings for a known model; for
// a description that names no model the row of a device that is no
// thermometer (its name, and "nem hőmérő" in the status cell). A device
// whose description did not come ("---") may be a thermometer all the
// same: its row is left as it was (nothing).
std::optional<GridRow> ReadingRow(const Text& model, const ReadingSlots& readings);

// The grid row of a silent device. A known model's placeholder slots are
// filled first (they are what the log records for it) and shown with
// " Hiba! " in red on silver; a device whose model is "---" (neither its
// name nor its description answered) gets the neutral placeholder row;
// any other model text leaves the row as it was (nothing). A silent device
// has no name to show: its first cell shows the label instead (its host, or
// host:port where the host is not enough to tell the device).
std::optional<GridRow> FailureRow(const Text& model, ReadingSlots& readings, const Text& label);

// The placeholder slots of a silent device of a known model, from slot 1
// on; other slots are left alone.
void FillPlaceholders(const Text& model, ReadingSlots& readings);

// The heading row: the column captions in white on teal.
GridRow HeadingRow(const std::array<Text, GridColumns>& captions);
