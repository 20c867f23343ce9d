#pragma once

#include "core/monitor_state.h"
#include "core/cell_grid.h"
#include "display/cell_painter.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QRegion>

#include <array>
#include <functional>

// The status grid: 14 columns of 100 pixels, rows of 25 pixels, 1-pixel
// lines between the cells, no selection, no focus. It has the heading row
// and a row for every configured device, at least ten rows in all. Where the
// rows or columns do not fit, scroll bars appear inside it and the mouse
// wheel scrolls the device rows; the heading row stays in place.
class StringGrid final : public QAbstractScrollArea, public CellGrid {
    Q_OBJECT
public:
    static constexpr int ColumnWidth = 100;
    static constexpr int RowHeight = 25;
    static constexpr int LineWidth = 1;
    static constexpr int StoredRows = TableSize;
    static constexpr int MinRows = GridRows;

    StringGrid(const MonitorState& state, QWidget* parent = nullptr);

    void SetCell(int column, int row, const Text& text) override;
    Text Cell(int column, int row) const override;
    void RepaintNow() override;

    // The heading row and one row per device, never fewer than ten rows nor
    // more than are stored.
    void SetRowCount(int rows);
    int RowCount() const { return rowCount_; }
    static int RowsFor(int deviceCount);

    // The rectangle of a cell in the whole grid, nothing scrolled.
    static QRect CellRect(int column, int row);
    // Where the cell is in the viewport now; empty when it is scrolled out
    // of view or lies beyond the rows.
    QRect ShownCellRect(int column, int row) const;
    // The device row shown right below the heading row.
    int FirstShownRow() const;
    // The font whose metrics place the text (the main window's font).
    void SetMeasureFont(const QFont& font) { measureFont_ = font; }
    // Tells which cells hold a value out of its alarm bounds; without it no
    // cell is marked. The next RepaintNow paints the cells whose mark changed.
    using CellMarker = std::function<CellMark(int column, int row)>;
    void SetCellMarker(CellMarker marker) { marker_ = std::move(marker); }
    CellColours ColoursOf(int column, int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();
    // Device rows that fit whole below the heading row.
    int FittingDeviceRows() const;
    void ForgetPaintedColours();

    const MonitorState& state_;
    int rowCount_ = MinRows;
    std::array<std::array<Text, GridColumns>, StoredRows> cells_{};
    QFont measureFont_;
    CellMarker marker_;
    // Cells written since the last RepaintNow, in viewport coordinates.
    QRegion unpainted_;
    // The colours each shown cell was last painted in whole, background and
    // text packed as by PackedColours; 0 for a cell not painted in whole
    // where it is shown now.
    std::array<std::array<quint64, GridColumns>, StoredRows> paintedColours_{};
};
