#pragma once

#include "core/monitor_state.h"
#include "core/cell_grid.h"

#include <QFont>
#include <QRegion>
#include <QWidget>

#include <array>

// The status grid: 14 columns of 100 pixels, 10 visible rows of 25 pixels,
// 1-pixel lines between the cells, no scroll bars, no selection, no input.
// Rows 10 to 20 are stored but never shown.
class StringGrid final : public QWidget, public CellGrid {
    Q_OBJECT
public:
    static constexpr int ColumnWidth = 100;
    static constexpr int RowHeight = 25;
    static constexpr int LineWidth = 1;
    static constexpr int StoredRows = TableSize;

    StringGrid(const MonitorState& state, QWidget* parent = nullptr);

    void SetCell(int column, int row, const Text& text) override;
    Text Cell(int column, int row) const override;
    void RepaintNow() override;

    // The rectangle of a cell in the grid's coordinates.
    static QRect CellRect(int column, int row);
    // The font whose metrics place the text (the main window's font).
    void SetMeasureFont(const QFont& font) { measureFont_ = font; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const MonitorState& state_;
    std::array<std::array<Text, GridColumns>, StoredRows> cells_{};
    QFont measureFont_;
    // Cells written since the last RepaintNow.
    QRegion unpainted_;
    // The colours each visible cell was last painted in whole, background
    // and text packed as by PackedColours; 0 for a cell never painted or
    // painted only in part.
    std::array<std::array<quint64, GridColumns>, GridRows> paintedColours_{};
};
