#include "display/cell_painter.h"

#include "core/text_encoding.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

CellColours ColoursOf(const CellStyle& style)
{
    // red in the lowest byte, then green, then blue
    const auto colour = [](Colour value) {
        return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    };
    return CellColours{colour(style.background), colour(style.text)};
}

int TextOffset(int column, int cellWidth, int measuredWidth)
{
    if (column == 0)
        return 0;
    const int offset = (cellWidth - measuredWidth) / 4;   // truncates toward zero
    return offset < 0 ? 0 : offset;
}

QString ShownText(const QString& text, int room, const QFontMetrics& metrics)
{
    if (metrics.horizontalAdvance(text) <= room)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, std::max(room, 0));
}

void DrawCell(QPainter& painter, int column, const QRect& cell, const Text& text, const CellColours& colours,
              const QFontMetrics& windowFontMetrics)
{
    const QString whole = DisplayText(text);
    const int offset = TextOffset(column, cell.width(), windowFontMetrics.horizontalAdvance(whole));
    // A text the cell cannot hold ends in "…" where it is cut, so two long
    // names that begin alike are not taken for one.
    const QString shown = ShownText(whole, cell.width() - offset, painter.fontMetrics());

    painter.save();
    painter.fillRect(cell, colours.background);
    painter.setClipRect(cell);
    painter.setPen(colours.text);
    const int baseline = cell.top() + 5 + painter.fontMetrics().ascent();
    painter.drawText(QPoint(cell.left() + offset, baseline), shown);
    painter.restore();
}
