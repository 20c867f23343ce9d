#pragma once

#include "core/monitor_state.h"

#include <QColor>
#include <QRect>

class QFontMetrics;
class QPainter;

struct CellColours {
    QColor background;
    QColor text;
};

// The colours of a cell at the moment it is painted. A device row takes the
// outcome of the device it shows, so repaints never mix devices up.
CellColours ChooseCellColours(const MonitorState& state, int row);

// Where the text starts: the left edge in column 0, elsewhere shifted right by
// a quarter of the free space as measured in the window's own (smaller) font.
int TextOffset(int column, int cellWidth, int measuredWidth);

// Paints one cell of the status grid: fills the whole rectangle, then draws
// the text on one line, clipped to the cell, five pixels below its top.
void StringGrid1DrawCell(QPainter& painter, const MonitorState& state, int column, int row,
                         const QRect& cell, const Text& text, const QFontMetrics& windowFontMetrics);
