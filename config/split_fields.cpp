#include "config/split_fields.h"

void SplitFields(QList<Text>& list, const Text& line, char delimiter)
{
    list.clear();
    // Scanning with an index keeps a line of a million delimiters linear;
    // the result is the same as cutting fields off the front of the line
    // with the delimiter appended.
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = line.indexOf(delimiter, start);
        if (at < 0) {
            list.append(line.mid(start));
            return;
        }
        list.append(line.mid(start, at - start));
        start = at + 1;
    }
}
