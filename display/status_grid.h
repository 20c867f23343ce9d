#pragma once

#include "core/text.h"
#include "display/cell_painter.h"
#include "polling/grid_row.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QRegion>
#include <QString>

#include <array>
#include <utility>

// The status grid: 14 columns of 100 pixels, rows of 25 pixels, 1-pixel
// lines between the cells, no selection, no focus. It has the heading row
// and a row for every configured device, at least ten rows in all. Where the
// rows or columns do not fit, scroll bars appear inside it and the mouse
// wheel scrolls the device rows; the heading row stays in place.
//
// A column is made wider or narrower by dragging its right border in the
// heading row; a double click on the border fits it to its texts. A cell's
// tooltip holds its whole text and what its row tells of the device (which
// line and host, and its state).
//
// Filling the width (SetFillsWidth), the columns not given a width of their
// own share a viewport wider than the grid in proportion to their designed
// widths; narrower than the designed widths, it scrolls as before.
class StatusGrid final : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int ColumnWidth = 100;
    static constexpr int RowHeight = 25;
    static constexpr int LineWidth = 1;
    static constexpr int StoredRows = TableSize;
    static constexpr int MinRows = GridRows;
    // The narrowest and widest a dragged column can be.
    static constexpr int MinColumnWidth = 16;
    static constexpr int MaxColumnWidth = 2000;
    // How near its border the mouse takes hold of it, in pixels either side.
    static constexpr int BorderGrip = 3;
    using ColumnWidths = std::array<int, GridColumns>;

    explicit StatusGrid(QWidget* parent = nullptr);

    // A row's texts and colours; the cells whose text or colours changed
    // are painted once the event loop's pass ends, together with those of
    // every other row changed in it.
    void setRow(int row, const GridRow& contents);
    Text cell(int column, int row) const;
    CellStyle style(int column, int row) const;

    // The heading row and one row per device, never fewer than ten rows nor
    // more than are stored.
    void setRowCount(int rows);
    int rowCount() const { return rowCount_; }
    static int rowsFor(int deviceCount);

    // The rectangle of a cell in the whole grid, nothing scrolled, with
    // every column as wide as designed.
    static QRect cellRect(int column, int row);

    // The widths of the columns; each is kept between the narrowest and the
    // widest a column can be. A column at its designed width follows the
    // viewport's width when the grid fills it; any other keeps its width.
    void setColumnWidths(const ColumnWidths& widths);
    const ColumnWidths& widths() const { return widths_; }
    static ColumnWidths defaultWidths();
    // The widths the columns are painted with now.
    const ColumnWidths& shownWidths() const { return shown_; }
    void setFillsWidth(bool fills);
    // The designed widths again, told as a drag's are.
    void resetColumnWidths();
    // The column made as wide as its widest text (heading included) needs.
    void fitColumn(int column);
    // The width a column needs to show a text whole where it is drawn.
    int widthFor(int column, const Text& text) const;

    // What the tooltips of a row tell of its device, under each cell's text;
    // empty for none.
    void setRowDetails(int row, const QString& details);
    // The tooltip at a point of the viewport; empty where there is no cell.
    QString toolTipAt(const QPoint& point) const;
    // The cell at a point of the viewport: column and row, or -1, -1.
    std::pair<int, int> cellAt(const QPoint& point) const;
    // The column whose right border is under a point of the heading row;
    // -1 when none is.
    int borderAt(const QPoint& point) const;

    // Where the cell is in the viewport now; empty when it is scrolled out
    // of view or lies beyond the rows.
    QRect shownCellRect(int column, int row) const;
    // The device row shown right below the heading row.
    int firstShownRow() const;
    // The font whose metrics place the text (the main window's font).
    void setMeasureFont(const QFont& font) { measureFont_ = font; }
    CellColours coloursOf(int column, int row) const;

signals:
    // A column's border was dragged and let go: the widths now.
    void columnWidthsChanged(const StatusGrid::ColumnWidths& widths);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Where column `column` starts, nothing scrolled.
    int columnLeft(int column) const;
    // The cells with the line after each of them.
    int contentWidth() const;
    void updateScrollBars();
    // The shown widths from the kept ones and the viewport; true when they
    // changed.
    bool relayout();
    // Device rows that fit whole below the heading row.
    int fittingDeviceRows() const;

    int rowCount_ = MinRows;
    std::array<GridRow, StoredRows> rows_{};
    std::array<QString, StoredRows> details_{};
    ColumnWidths widths_ = defaultWidths();
    ColumnWidths shown_ = defaultWidths();
    bool fillsWidth_ = false;
    std::array<std::array<CellColours, GridColumns>, StoredRows> colours_{};
    QFont measureFont_;
    // The column whose border is being dragged (-1: none), where the drag
    // started and how wide the column was then.
    int dragged_ = -1;
    int dragStartX_ = 0;
    int dragStartWidth_ = 0;
};
