#pragma once

#include "core/monitor_state.h"
#include "core/cell_grid.h"

// The grid row of an answered device of one of the four models, written into
// row CurrentRow from the readings in the slots: columns 0 to 13 in order,
// the grid repainted after every write from column 1 on so the row fills
// visibly. Any other DeviceModel leaves the row untouched.
void WriteReadingRow(MonitorState& state, CellGrid& grid, const ReadingSlots& readings);

// The grid row of a silent device. For the four models it fills the model's
// placeholder slots (which the log step records), clears LastReplyOk and
// writes the placeholder row with " Hiba! "; for DeviceModel "---" it writes
// the neutral placeholder row; any other DeviceModel leaves the row untouched.
// Column widths are left alone, so the status column stays in view.
void WriteFailureRow(MonitorState& state, CellGrid& grid, ReadingSlots& readings);
