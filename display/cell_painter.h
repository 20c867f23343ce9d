#pragma once

#include "core/text.h"
#include "polling/grid_row.h"

#include <QColor>
#include <QRect>

class QFontMetrics;
class QPainter;

struct CellColours {
    QColor background;
    QColor text;

    bool operator==(const CellColours&) const = default;
};

// A cell's style as the painter's colours.
CellColours ColoursOf(const CellStyle& style);

// Where the text starts: the left edge in column 0, elsewhere shifted right by
// a quarter of the free space as measured in the window's own (smaller) font.
int TextOffset(int column, int cellWidth, int measuredWidth);

// Paints one cell of the status grid: fills the whole rectangle, then draws
// the text on one line, clipped to the cell, five pixels below its top.
void DrawCell(QPainter& painter, int column, const QRect& cell, const Text& text, const CellColours& colours,
              const QFontMetrics& windowFontMetrics);
