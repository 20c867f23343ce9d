#include "display/cell_painter.h"

#include "core/text_encoding.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

QColor FromColour(Colour value)
{
    // red in the lowest byte, then green, then blue
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

const QColor Silver(192, 192, 192);
const QColor Red(255, 0, 0);
const QColor Teal(0, 128, 128);
const QColor White(255, 255, 255);

} // namespace

CellColours ChooseCellColours(const MonitorState& state, int row, CellMark mark)
{
    const bool answered = row >= 0 && row < TableSize ? state.RowReplyOk[row] : true;
    CellColours c = answered ? CellColours{FromColour(state.NormalCellColor), FromColour(state.ValueFontColor)}
                             : CellColours{Silver, Red};
    if (state.CaptionUpdating)
        c = {FromColour(state.NormalCellColor), FromColour(state.ValueFontColor)};
    if (answered && mark != CellMark::None)
        c = {mark == CellMark::High ? AlarmHighBackground : AlarmLowBackground, AlarmText};
    if (row == 0)
        c = {Teal, White};
    if (row > state.LoadedDeviceCount)
        c = {White, White};
    return c;
}

int TextOffset(int column, int cellWidth, int measuredWidth)
{
    if (column == 0)
        return 0;
    const int offset = (cellWidth - measuredWidth) / 4;   // truncates toward zero
    return offset < 0 ? 0 : offset;
}

void StringGrid1DrawCell(QPainter& painter, const MonitorState& state, int column, int row,
                         const QRect& cell, const Text& text, const QFontMetrics& windowFontMetrics,
                         CellMark mark)
{
    const CellColours colours = ChooseCellColours(state, row, mark);
    const QString shown = DisplayText(text);
    const int offset = TextOffset(column, cell.width(), windowFontMetrics.horizontalAdvance(shown));

    painter.save();
    painter.fillRect(cell, colours.background);
    painter.setClipRect(cell);
    painter.setPen(colours.text);
    const int baseline = cell.top() + 5 + painter.fontMetrics().ascent();
    painter.drawText(QPoint(cell.left() + offset, baseline), shown);
    painter.restore();
}
