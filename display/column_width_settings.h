#pragma once

#include "display/status_grid.h"

#include <QString>

#include <optional>

// The grid's column widths as the user last dragged them, kept per user in
// "$XDG_CONFIG_HOME/dravon5-checker/dravon5-checker.conf" (by default
// ~/.config/...). Widths that are missing, of the wrong number or out of
// bounds are not taken: the grid keeps its designed widths.
std::optional<StatusGrid::ColumnWidths> LoadColumnWidths();
// False when the file could not be written.
bool SaveColumnWidths(const StatusGrid::ColumnWidths& widths);
// Where they are kept.
QString ColumnWidthsFile();
