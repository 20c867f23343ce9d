#include "config/line_sort.h"

#include "core/text_encoding.h"

#include <QCollator>

#include <algorithm>
#include <vector>

void SortLines(QList<Text>& lines, const QLocale& locale)
{
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    // Each line is decoded once, not once per comparison. Sort keys are not
    // used: for the "C" locale Qt builds them from the raw text and drops
    // the case-insensitivity.
    struct Entry {
        QString shown;
        Text line;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(lines.size()));
    for (const Text& line : lines)
        entries.push_back({DisplayText(line), line});

    std::sort(entries.begin(), entries.end(), [&collator](const Entry& a, const Entry& b) {
        return collator.compare(a.shown, b.shown) < 0;
    });

    for (qsizetype i = 0; i < lines.size(); ++i)
        lines[i] = std::move(entries[static_cast<size_t>(i)].line);
}
