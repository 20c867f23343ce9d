#pragma once

#include "core/text.h"
#include "display/cell_painter.h"
#include "polling/grid_row.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QRegion>

#include <array>

// The status grid: 14 columns of 100 pixels, rows of 25 pixels, 1-pixel
// lines between the cells, no selection, no focus. It has the heading row
// and a row for every configured device, at least ten rows in all. Where the
// rows or columns do not fit, scroll bars appear inside it and the mouse
// wheel scrolls the device rows; the heading row stays in place.
class StatusGrid final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int ColumnWidth = 100;
    static constexpr int RowHeight = 25;
    static constexpr int LineWidth = 1;
    static constexpr int StoredRows = TableSize;
    static constexpr int MinRows = GridRows;

    explicit StatusGrid(QWidget* parent = nullptr);

    // A row's texts and colours; the cells whose text or colours changed
    // are painted once the event loop's pass ends, together with those of
    // every other row changed in it.
    void SetRow(int row, const GridRow& contents);
    Text Cell(int column, int row) const;
    CellStyle Style(int column, int row) const;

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
    CellColours ColoursOf(int column, int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBars();
    // Device rows that fit whole below the heading row.
    int FittingDeviceRows() const;

    int rowCount_ = MinRows;
    std::array<GridRow, StoredRows> rows_{};
    std::array<std::array<CellColours, GridColumns>, StoredRows> colours_{};
    QFont measureFont_;
};
