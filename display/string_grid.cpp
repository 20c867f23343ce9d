#include "display/string_grid.h"

#include "display/cell_painter.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr int RowPitch = StringGrid::RowHeight + StringGrid::LineWidth;
constexpr int ColumnPitch = StringGrid::ColumnWidth + StringGrid::LineWidth;
// The cells with the line after each of them.
constexpr int ContentWidth = GridColumns * ColumnPitch;

// Both colours of a cell in one number, quick to compare. Opaque colours
// never pack to 0.
quint64 PackedColours(const CellColours& colours)
{
    return quint64(colours.background.rgba()) << 32 | colours.text.rgba();
}

} // namespace

StringGrid::StringGrid(const MonitorState& state, QWidget* parent) : QAbstractScrollArea(parent), state_(state)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    UpdateScrollBars();
}

int StringGrid::RowsFor(int deviceCount)
{
    return std::clamp(deviceCount + 1, MinRows, StoredRows);
}

void StringGrid::SetRowCount(int rows)
{
    rows = std::clamp(rows, MinRows, StoredRows);
    if (rows == rowCount_)
        return;
    rowCount_ = rows;
    UpdateScrollBars();
    ForgetPaintedColours();
    viewport()->update();
}

void StringGrid::SetCell(int column, int row, const Text& text)
{
    if (column < 0 || column >= GridColumns || row < 0 || row >= StoredRows)
        return;
    if (cells_[row][column] == text)
        return;
    cells_[row][column] = text;
    paintedColours_[row][column] = 0;
    const QRect shown = ShownCellRect(column, row);
    if (!shown.isEmpty()) {
        viewport()->update(shown);
        unpainted_ += shown;
    }
}

Text StringGrid::Cell(int column, int row) const
{
    if (column < 0 || column >= GridColumns || row < 0 || row >= StoredRows)
        return {};
    return cells_[row][column];
}

void StringGrid::RepaintNow()
{
    // Paints what was invalidated, at once, so a row fills visibly while
    // the poll goes on. Only the cells whose text or colours changed are
    // painted: the row writers call this after every cell, and painting the
    // whole grid each time cost far more than the queries of a poll. A
    // row's colours follow its device's outcome, so a cell whose text stayed
    // the same is repainted when its colours are no longer the ones it shows.
    QRegion region = unpainted_;
    unpainted_ = QRegion();
    for (int row = 0; row < rowCount_; ++row) {
        for (int column = 0; column < GridColumns; ++column) {
            if (paintedColours_[row][column] == PackedColours(ColoursOf(column, row)))
                continue;
            const QRect shown = ShownCellRect(column, row);
            if (!shown.isEmpty())
                region += shown;
        }
    }
    if (!region.isEmpty())
        viewport()->repaint(region);
}

CellColours StringGrid::ColoursOf(int column, int row) const
{
    return ChooseCellColours(state_, row, marker_ ? marker_(column, row) : CellMark::None);
}

QRect StringGrid::CellRect(int column, int row)
{
    return QRect(column * ColumnPitch, row * RowPitch, ColumnWidth, RowHeight);
}

int StringGrid::FirstShownRow() const
{
    return 1 + verticalScrollBar()->value();
}

QRect StringGrid::ShownCellRect(int column, int row) const
{
    if (column < 0 || column >= GridColumns || row < 0 || row >= rowCount_)
        return {};
    // The heading row keeps its place; device rows move up under it.
    const int line = row == 0 ? 0 : row - FirstShownRow() + 1;
    if (row != 0 && line < 1)
        return {};
    const QRect cell(column * ColumnPitch - horizontalScrollBar()->value(), line * RowPitch, ColumnWidth, RowHeight);
    return cell.intersects(viewport()->rect()) ? cell : QRect();
}

int StringGrid::FittingDeviceRows() const
{
    // A row fits when its cell does; the line below it may be cut off.
    return std::max(0, (viewport()->height() + LineWidth) / RowPitch - 1);
}

void StringGrid::UpdateScrollBars()
{
    // Device rows scroll a whole row at a time, like the grid's rows always
    // did; columns scroll by the pixel.
    const int deviceRows = rowCount_ - 1;
    const int fitting = FittingDeviceRows();
    QScrollBar* rows = verticalScrollBar();
    rows->setRange(0, std::max(0, deviceRows - fitting));
    rows->setPageStep(std::max(1, fitting));
    rows->setSingleStep(1);
    QScrollBar* columns = horizontalScrollBar();
    columns->setRange(0, std::max(0, ContentWidth - viewport()->width()));
    columns->setPageStep(std::max(1, viewport()->width()));
    columns->setSingleStep(ColumnPitch / 4);
}

void StringGrid::ForgetPaintedColours()
{
    for (auto& row : paintedColours_)
        row.fill(0);
}

void StringGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void StringGrid::scrollContentsBy(int, int)
{
    // Every shown cell moves; the whole viewport is painted again.
    ForgetPaintedColours();
    unpainted_ = QRegion();
    viewport()->update();
}

void StringGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), QColor(255, 255, 255));
    const int left = -horizontalScrollBar()->value();
    const int first = FirstShownRow();
    // Lines are drawn under every shown row: the heading and the device
    // rows from the first shown one, as far as the viewport reaches.
    int shownLines = 1;
    while (first + shownLines - 1 < rowCount_ && shownLines * RowPitch < viewport()->height())
        ++shownLines;
    painter.setPen(QColor(0xD4, 0xD0, 0xC8));
    for (int c = 1; c <= GridColumns; ++c) {
        const int x = left + c * ColumnPitch - LineWidth;
        painter.drawLine(x, 0, x, shownLines * RowPitch - 1);
    }
    for (int r = 1; r <= shownLines; ++r) {
        const int y = r * RowPitch - LineWidth;
        painter.drawLine(left, y, left + ContentWidth - 1, y);
    }
    const QFontMetrics measure(measureFont_);
    const QRegion& region = event->region();
    const QRect visible = viewport()->rect();
    for (int row = 0; row < rowCount_; ++row) {
        for (int column = 0; column < GridColumns; ++column) {
            const QRect cell = ShownCellRect(column, row);
            if (cell.isEmpty() || !region.intersects(cell))
                continue;
            const CellMark mark = marker_ ? marker_(column, row) : CellMark::None;
            StringGrid1DrawCell(painter, state_, column, row, cell, cells_[row][column], measure, mark);
            paintedColours_[row][column] = region.intersected(cell) == QRegion(cell.intersected(visible))
                                               ? PackedColours(ChooseCellColours(state_, row, mark))
                                               : 0;
        }
    }
}
