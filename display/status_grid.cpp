#include "display/status_grid.h"

#include "core/text_encoding.h"
#include "display/cell_painter.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int RowPitch = StatusGrid::RowHeight + StatusGrid::LineWidth;
constexpr int ColumnPitch = StatusGrid::ColumnWidth + StatusGrid::LineWidth;

} // namespace

StatusGrid::StatusGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
    horizontalScrollBar()->setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The heading row's borders show where they can be dragged.
    viewport()->setMouseTracking(true);
    updateScrollBars();
    for (auto& colours : colours_)
        colours.fill(::ColoursOf(CellStyles::Normal));
}

StatusGrid::ColumnWidths StatusGrid::defaultWidths()
{
    ColumnWidths widths{};
    widths.fill(ColumnWidth);
    return widths;
}

void StatusGrid::setColumnWidths(const ColumnWidths& widths)
{
    ColumnWidths kept = widths;
    for (int& width : kept)
        width = std::clamp(width, MinColumnWidth, MaxColumnWidth);
    if (kept == widths_)
        return;
    widths_ = kept;
    relayout();
    updateScrollBars();
    viewport()->update();
}

void StatusGrid::setFillsWidth(bool fills)
{
    if (fills == fillsWidth_)
        return;
    fillsWidth_ = fills;
    relayout();
    updateScrollBars();
    viewport()->update();
}

void StatusGrid::resetColumnWidths()
{
    setColumnWidths(defaultWidths());
    emit columnWidthsChanged(widths_);
}

bool StatusGrid::relayout()
{
    const ColumnWidths designed = defaultWidths();
    ColumnWidths shown = widths_;
    if (fillsWidth_) {
        // The columns at their designed width share what the others leave,
        // in proportion to their designed widths, never below them; the
        // remainder of the division goes one pixel each from the left, so
        // the last column ends on the viewport's edge.
        int kept = 0;
        int flexible = 0;
        for (std::size_t c = 0; c < shown.size(); ++c) {
            if (widths_[c] == designed[c])
                flexible += designed[c];
            else
                kept += widths_[c];
        }
        const int room = viewport()->width() - GridColumns * LineWidth - kept;
        if (flexible > 0 && room > flexible) {
            int given = 0;
            int designedSoFar = 0;
            for (std::size_t c = 0; c < shown.size(); ++c) {
                if (widths_[c] != designed[c])
                    continue;
                designedSoFar += designed[c];
                const int end = static_cast<int>(qint64(room) * designedSoFar / flexible);
                shown[c] = end - given;
                given = end;
            }
        }
    }
    if (shown == shown_)
        return false;
    shown_ = shown;
    return true;
}

int StatusGrid::widthFor(int column, const Text& text) const
{
    // Drawn in the grid's font, placed by the window's: past column 0 the
    // text starts a quarter of the free space (by the window's font) in,
    // so the width w must hold (w - measured) / 4 + drawn.
    const QString whole = DisplayText(text);
    const int drawn = fontMetrics().horizontalAdvance(whole);
    const int measured = QFontMetrics(measureFont_).horizontalAdvance(whole);
    const int margin = 4;
    if (column == 0)
        return drawn + margin;
    return std::max(drawn, (4 * drawn - measured + 2) / 3) + margin;
}

void StatusGrid::fitColumn(int column)
{
    if (column < 0 || column >= GridColumns)
        return;
    int widest = MinColumnWidth;
    for (int row = 0; row < rowCount_; ++row) {
        const Text& text = rows_[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)];
        if (!DisplayText(text).trimmed().isEmpty())
            widest = std::max(widest, widthFor(column, text));
    }
    ColumnWidths widths = widths_;
    widths[static_cast<std::size_t>(column)] = widest;
    setColumnWidths(widths);
    emit columnWidthsChanged(widths_);
}
int StatusGrid::columnLeft(int column) const
{
    int left = 0;
    for (int c = 0; c < column && c < GridColumns; ++c)
        left += shown_[static_cast<std::size_t>(c)] + LineWidth;
    return left;
}

int StatusGrid::contentWidth() const
{
    return columnLeft(GridColumns);
}

void StatusGrid::setRowDetails(int row, const QString& details)
{
    if (row < 0 || row >= StoredRows)
        return;
    details_[static_cast<std::size_t>(row)] = details;
}

std::pair<int, int> StatusGrid::cellAt(const QPoint& point) const
{
    for (int row = 0; row < rowCount_; ++row) {
        for (int column = 0; column < GridColumns; ++column) {
            if (shownCellRect(column, row).contains(point))
                return {column, row};
        }
    }
    return {-1, -1};
}

QString StatusGrid::toolTipAt(const QPoint& point) const
{
    const auto [column, row] = cellAt(point);
    if (row < 0)
        return {};
    const QString text = DisplayText(cell(column, row)).trimmed();
    const QString& details = details_[static_cast<std::size_t>(row)];
    if (details.isEmpty())
        return text;
    if (text.isEmpty())
        return details;
    return text + QLatin1Char('\n') + details;
}

int StatusGrid::borderAt(const QPoint& point) const
{
    if (point.y() < 0 || point.y() >= RowPitch)
        return -1;
    const int x = point.x() + horizontalScrollBar()->value();
    for (int column = 0; column < GridColumns; ++column) {
        // The line after the column's cells.
        const int border = columnLeft(column + 1) - LineWidth;
        if (std::abs(x - border) <= BorderGrip)
            return column;
    }
    return -1;
}

bool StatusGrid::viewportEvent(QEvent* event)
{
    // A scroll bar that comes or goes resizes the viewport alone.
    if (event->type() == QEvent::Resize && fillsWidth_ && relayout()) {
        updateScrollBars();
        viewport()->update();
    }
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            const auto [column, row] = cellAt(help->pos());
            QToolTip::showText(help->globalPos(), tip, viewport(), shownCellRect(column, row));
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void StatusGrid::mousePressEvent(QMouseEvent* event)
{
    const int column = event->button() == Qt::LeftButton ? borderAt(event->position().toPoint()) : -1;
    if (column < 0) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    dragged_ = column;
    dragStartX_ = event->position().toPoint().x();
    dragStartWidth_ = shown_[static_cast<std::size_t>(column)];
    event->accept();
}

void StatusGrid::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (dragged_ >= 0) {
        ColumnWidths widths = widths_;
        widths[static_cast<std::size_t>(dragged_)] = dragStartWidth_ + point.x() - dragStartX_;
        setColumnWidths(widths);
        event->accept();
        return;
    }
    if (borderAt(point) >= 0)
        viewport()->setCursor(Qt::SplitHCursor);
    else
        viewport()->unsetCursor();
    QAbstractScrollArea::mouseMoveEvent(event);
}

void StatusGrid::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragged_ < 0 || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    dragged_ = -1;
    event->accept();
    emit columnWidthsChanged(widths_);
}

void StatusGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int column = event->button() == Qt::LeftButton ? borderAt(event->position().toPoint()) : -1;
    if (column < 0) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The press before the double click began a drag that moved nothing.
    dragged_ = -1;
    fitColumn(column);
    event->accept();
}

int StatusGrid::rowsFor(int deviceCount)
{
    return std::clamp(deviceCount + 1, MinRows, StoredRows);
}

void StatusGrid::setRowCount(int rows)
{
    rows = std::clamp(rows, MinRows, StoredRows);
    if (rows == rowCount_)
        return;
    rowCount_ = rows;
    updateScrollBars();
    viewport()->update();
}

void StatusGrid::setRow(int row, const GridRow& contents)
{
    if (row < 0 || row >= StoredRows)
        return;
    // Only the cells whose text or colours changed are painted, and all the
    // rows changed in one pass of the event loop are painted together when
    // it ends: painting the whole grid for every row, or the cells one row
    // at a time, cost more than the queries of a poll.
    GridRow& stored = rows_[static_cast<std::size_t>(row)];
    QRegion changed;
    for (int column = 0; column < GridColumns; ++column) {
        const auto c = static_cast<std::size_t>(column);
        if (stored.texts[c] == contents.texts[c] && stored.styles[c] == contents.styles[c])
            continue;
        changed += shownCellRect(column, row);
    }
    stored = contents;
    // The colours are worked out once, when the row changes, not at every
    // paint.
    auto& colours = colours_[static_cast<std::size_t>(row)];
    for (std::size_t column = 0; column < colours.size(); ++column)
        colours[column] = ::ColoursOf(contents.styles[column]);
    if (!changed.isEmpty())
        viewport()->update(changed);
}

Text StatusGrid::cell(int column, int row) const
{
    if (column < 0 || column >= GridColumns || row < 0 || row >= StoredRows)
        return {};
    return rows_[static_cast<std::size_t>(row)].texts[static_cast<std::size_t>(column)];
}

CellStyle StatusGrid::style(int column, int row) const
{
    if (column < 0 || column >= GridColumns || row < 0 || row >= StoredRows)
        return CellStyles::Normal;
    return rows_[static_cast<std::size_t>(row)].styles[static_cast<std::size_t>(column)];
}

CellColours StatusGrid::coloursOf(int column, int row) const
{
    if (column < 0 || column >= GridColumns || row < 0 || row >= StoredRows)
        return ::ColoursOf(CellStyles::Normal);
    return colours_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

QRect StatusGrid::cellRect(int column, int row)
{
    return QRect(column * ColumnPitch, row * RowPitch, ColumnWidth, RowHeight);
}

int StatusGrid::firstShownRow() const
{
    return 1 + verticalScrollBar()->value();
}

QRect StatusGrid::shownCellRect(int column, int row) const
{
    if (column < 0 || column >= GridColumns || row < 0 || row >= rowCount_)
        return {};
    // The heading row keeps its place; device rows move up under it.
    const int line = row == 0 ? 0 : row - firstShownRow() + 1;
    if (row != 0 && line < 1)
        return {};
    const QRect cell(columnLeft(column) - horizontalScrollBar()->value(), line * RowPitch,
                     shown_[static_cast<std::size_t>(column)], RowHeight);
    return cell.intersects(viewport()->rect()) ? cell : QRect();
}

int StatusGrid::fittingDeviceRows() const
{
    // A row fits when its cell does; the line below it may be cut off.
    return std::max(0, (viewport()->height() + LineWidth) / RowPitch - 1);
}

void StatusGrid::updateScrollBars()
{
    // Device rows scroll a whole row at a time, like the grid's rows always
    // did; columns scroll by the pixel.
    const int deviceRows = rowCount_ - 1;
    const int fitting = fittingDeviceRows();
    QScrollBar* rows = verticalScrollBar();
    rows->setRange(0, std::max(0, deviceRows - fitting));
    rows->setPageStep(std::max(1, fitting));
    rows->setSingleStep(1);
    QScrollBar* columns = horizontalScrollBar();
    columns->setRange(0, std::max(0, contentWidth() - viewport()->width()));
    columns->setPageStep(std::max(1, viewport()->width()));
    columns->setSingleStep(ColumnPitch / 4);
}

void StatusGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A scroll bar that comes or goes changes the viewport's width, and so
    // the shared widths; twice settles it, since shared widths never ask
    // for more than the viewport has.
    for (int pass = 0; pass < 2; ++pass) {
        const bool changed = relayout();
        updateScrollBars();
        if (changed)
            viewport()->update();
    }
}

void StatusGrid::scrollContentsBy(int, int)
{
    // Every shown cell moves; the whole viewport is painted again.
    viewport()->update();
}

void StatusGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), QColor(255, 255, 255));
    const int left = -horizontalScrollBar()->value();
    const int first = firstShownRow();
    // Lines are drawn under every shown row: the heading and the device
    // rows from the first shown one, as far as the viewport reaches.
    int shownLines = 1;
    while (first + shownLines - 1 < rowCount_ && shownLines * RowPitch < viewport()->height())
        ++shownLines;
    painter.setPen(QColor(0xD4, 0xD0, 0xC8));
    for (int c = 1; c <= GridColumns; ++c) {
        const int x = left + columnLeft(c) - LineWidth;
        painter.drawLine(x, 0, x, shownLines * RowPitch - 1);
    }
    for (int r = 1; r <= shownLines; ++r) {
        const int y = r * RowPitch - LineWidth;
        painter.drawLine(left, y, left + contentWidth() - 1, y);
    }
    const QFontMetrics measure(measureFont_);
    const QRegion& region = event->region();
    const QRect view = viewport()->rect();
    for (int row = 0; row < rowCount_; ++row) {
        // The heading row keeps its place; device rows move up under it.
        const int line = row == 0 ? 0 : row - first + 1;
        if (row != 0 && line < 1)
            continue;
        const QRect band(view.left(), line * RowPitch, view.width(), RowHeight);
        if (!band.intersects(view) || !region.intersects(band))
            continue;
        const GridRow& contents = rows_[static_cast<std::size_t>(row)];
        const auto& colours = colours_[static_cast<std::size_t>(row)];
        for (int column = 0; column < GridColumns; ++column) {
            const QRect cell = shownCellRect(column, row);
            if (cell.isEmpty() || !region.intersects(cell))
                continue;
            const auto c = static_cast<std::size_t>(column);
            DrawCell(painter, column, cell, contents.texts[c], colours[c], measure);
        }
    }
}
