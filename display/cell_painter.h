#pragma once

#include "core/text.h"
#include "polling/grid_row.h"

#include <QColor>
#include <QRect>
#include <QString>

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

// The text as far as `room` pixels hold it: whole when it fits, else cut
// and ended with "…".
QString ShownText(const QString& text, int room, const QFontMetrics& metrics);

// Paints one cell of the status grid: fills the whole rectangle, then draws
// the text on one line, five pixels below its top; a text too long for the
// cell ends in "…".
void DrawCell(QPainter& painter, int column, const QRect& cell, const Text& text, const CellColours& colours,
              const QFontMetrics& windowFontMetrics);
