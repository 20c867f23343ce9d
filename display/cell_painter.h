#pragma once

#include "core/monitor_state.h"

#include <QColor>
#include <QRect>

class QFontMetrics;
class QPainter;

struct CellColours {
    QColor background;
    QColor text;

    bool operator==(const CellColours&) const = default;
};

// Whether a cell's value is out of its alarm bounds.
enum class CellMark { None, Low, High };

// The colours of a value out of its bounds: white on dark red above the
// upper bound, white on dark blue below the lower one. Both stay legible and
// differ from the failure row's red on silver and from the teal headings.
inline const QColor AlarmHighBackground(176, 0, 32);
inline const QColor AlarmLowBackground(0, 64, 160);
inline const QColor AlarmText(255, 255, 255);

// The colours of a cell at the moment it is painted. A device row takes the
// outcome of the device it shows, so repaints never mix devices up. A marked
// cell of an answered device shows its alarm; a failure row never does.
CellColours ChooseCellColours(const MonitorState& state, int row, CellMark mark = CellMark::None);

// Where the text starts: the left edge in column 0, elsewhere shifted right by
// a quarter of the free space as measured in the window's own (smaller) font.
int TextOffset(int column, int cellWidth, int measuredWidth);

// Paints one cell of the status grid: fills the whole rectangle, then draws
// the text on one line, clipped to the cell, five pixels below its top.
void StringGrid1DrawCell(QPainter& painter, const MonitorState& state, int column, int row,
                         const QRect& cell, const Text& text, const QFontMetrics& windowFontMetrics,
                         CellMark mark = CellMark::None);
