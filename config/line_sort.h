#pragma once

#include "core/text.h"

#include <QList>
#include <QLocale>

#include <vector>

// Sorts configuration lines in ascending order of the whole line, compared
// the way the user's locale orders words, ignoring letter case. The bytes
// are compared as they are shown (UTF-8 when valid, else Windows-1250), so
// accented headings sort beside their plain letters. Lines that compare
// equal come in no particular order.
void SortLines(QList<Text>& lines, const QLocale& locale = QLocale::system());

// The same order as the places of the lines: element i is the 0-based place
// in `lines` of the line that sorts i-th, so a fault found in sorted order
// can be told by the line's number in the file.
std::vector<qsizetype> SortedOrder(const QList<Text>& lines, const QLocale& locale = QLocale::system());
