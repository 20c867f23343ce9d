#include "display/string_grid.h"

#include "display/cell_painter.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

namespace {

// Both colours of a cell in one number, quick to compare. Opaque colours
// never pack to 0.
quint64 PackedColours(const CellColours& colours)
{
    return quint64(colours.background.rgba()) << 32 | colours.text.rgba();
}

} // namespace

StringGrid::StringGrid(const MonitorState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StringGrid::SetCell(int column, int row, const Text& text)
{
    if (column < 0 || column >= GridColumns || row < 0 || row >= StoredRows)
        return;
    if (cells_[row][column] == text)
        return;
    cells_[row][column] = text;
    if (row < GridRows) {
        update(CellRect(column, row));
        unpainted_ += CellRect(column, row);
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
    for (int row = 0; row < GridRows; ++row) {
        const quint64 colours = PackedColours(ChooseCellColours(state_, row));
        for (int column = 0; column < GridColumns; ++column) {
            if (paintedColours_[row][column] != colours)
                region += CellRect(column, row);
        }
    }
    if (!region.isEmpty())
        repaint(region);
}

QRect StringGrid::CellRect(int column, int row)
{
    return QRect(column * (ColumnWidth + LineWidth), row * (RowHeight + LineWidth), ColumnWidth, RowHeight);
}

void StringGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(255, 255, 255));
    painter.setPen(QColor(0xD4, 0xD0, 0xC8));
    for (int c = 1; c <= GridColumns; ++c) {
        const int x = c * (ColumnWidth + LineWidth) - LineWidth;
        painter.drawLine(x, 0, x, GridRows * (RowHeight + LineWidth) - 1);
    }
    for (int r = 1; r <= GridRows; ++r) {
        const int y = r * (RowHeight + LineWidth) - LineWidth;
        painter.drawLine(0, y, GridColumns * (ColumnWidth + LineWidth) - 1, y);
    }
    const QFontMetrics measure(measureFont_);
    const QRegion& region = event->region();
    for (int row = 0; row < GridRows; ++row) {
        for (int column = 0; column < GridColumns; ++column) {
            const QRect cell = CellRect(column, row);
            if (!region.intersects(cell))
                continue;
            StringGrid1DrawCell(painter, state_, column, row, cell, cells_[row][column], measure);
            paintedColours_[row][column] =
                region.intersected(cell) == QRegion(cell) ? PackedColours(ChooseCellColours(state_, row)) : 0;
        }
    }
}
