#pragma once

#include "core/text.h"

#include <QList>
#include <QLocale>

// Sorts configuration lines in ascending order of the whole line, compared
// the way the user's locale orders words, ignoring letter case. The bytes
// are compared as they are shown (UTF-8 when valid, else Windows-1250), so
// accented headings sort beside their plain letters. Lines that compare
// equal come in no particular order.
void SortLines(QList<Text>& lines, const QLocale& locale = QLocale::system());
