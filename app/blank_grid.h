#pragma once

#include "core/cell_grid.h"

#include <array>

// The grid of a monitor without a window: it keeps what the row writers
// write, so a row reads back as it would on screen, and paints nothing.
class BlankGrid final : public CellGrid {
public:
    void SetCell(int column, int row, const Text& text) override
    {
        if (Inside(column, row))
            cells_[row][column] = text;
    }
    Text Cell(int column, int row) const override { return Inside(column, row) ? cells_[row][column] : Text(); }
    void RepaintNow() override {}

private:
    static bool Inside(int column, int row)
    {
        return column >= 0 && column < GridColumns && row >= 0 && row < TableSize;
    }

    std::array<std::array<Text, GridColumns>, TableSize> cells_{};
};
