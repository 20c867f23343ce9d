/*
 * Solves the window's horizontal and vertical placement separately with one shared one-dimensional
 * rule, then joins the two spans into a rectangle.
 */
#include "app/window_placement.h"

#include <algorithm>

namespace {

struct Span {
    int start;
    int extent;
};

Span Place(Span screen, Span available, int designed)
{
    // This also keeps the clamp below valid: past it, the upper bound is never under the lower
    // one.
    if (designed > available.extent)
        return {available.start, available.extent};
    // Screen 0 to 1080, available 1040 from 40, designed 1030: centred gives 25, and the clamp to
    // 40..50 moves it to 40.
    const int centred = screen.start + (screen.extent - designed) / 2;
    return {std::clamp(centred, available.start, available.start + available.extent - designed), designed};
}

} // namespace

QRect MainWindowPlacement(const QRect& screen, const QRect& available, const QSize& designed)
{
    // With no screen area to centre on, the designed size is kept at the origin.
    if (screen.isEmpty())
        return QRect(QPoint(0, 0), designed);
    const QRect area = available.isEmpty() ? screen : available;
    const Span x = Place({screen.x(), screen.width()}, {area.x(), area.width()}, designed.width());
    const Span y = Place({screen.y(), screen.height()}, {area.y(), area.height()}, designed.height());
    return QRect(x.start, y.start, x.extent, y.extent);
}
