#pragma once

#include <QRect>
#include <QSize>

// Where the main window goes, as its outer rectangle (frame included), on a
// screen whose whole area is `screen` and whose area free of panels is
// `available`. Each side is handled on its own:
// - a designed extent that fits the available area is centred on the whole
//   screen, as the window always was (the division truncating toward zero),
//   and moved inside the available area only where a panel would cover it;
// - an extent that does not fit is cut to the available area and starts at
//   its edge, and the grid scrolls instead.
QRect MainWindowPlacement(const QRect& screen, const QRect& available, const QSize& designed);
