#pragma once

#include "core/text.h"

#include <QList>

// Cuts a configuration line at every delimiter: n delimiters give n + 1
// fields, empty ones included. Nothing is trimmed or unquoted; blanks belong
// to the field they stand in. The list is emptied first so that a loader can
// reuse one list for all lines of its file.
void SplitFields(QList<Text>& list, const Text& line, char delimiter);
