#pragma once

#include "core/monitor_state.h"

// The status grid as the row writers see it: 14 columns, rows 0 to 20 stored
// (the heading row and a row for every configured device are shown).
class CellGrid {
public:
    virtual ~CellGrid() = default;
    virtual void SetCell(int column, int row, const Text& text) = 0;
    virtual Text Cell(int column, int row) const = 0;
    // Paints every invalidated cell before it returns.
    virtual void RepaintNow() = 0;
};
