#include "config/line_sort.h"

#include "core/text_encoding.h"

#include <QCollator>

#include <algorithm>
#include <numeric>

std::vector<qsizetype> SortedOrder(const QList<Text>& lines, const QLocale& locale)
{
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    // Each line is decoded once, not once per comparison. Sort keys are not
    // used: for the "C" locale Qt builds them from the raw text and drops
    // the case-insensitivity.
    std::vector<QString> shown;
    shown.reserve(static_cast<size_t>(lines.size()));
    for (const Text& line : lines)
        shown.push_back(DisplayText(line));

    std::vector<qsizetype> order(static_cast<size_t>(lines.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&collator, &shown](qsizetype a, qsizetype b) {
        return collator.compare(shown[static_cast<size_t>(a)], shown[static_cast<size_t>(b)]) < 0;
    });
    return order;
}

void SortLines(QList<Text>& lines, const QLocale& locale)
{
    const std::vector<qsizetype> order = SortedOrder(lines, locale);
    QList<Text> sorted;
    sorted.reserve(lines.size());
    for (const qsizetype place : order)
        sorted.push_back(std::move(lines[place]));
    lines = std::move(sorted);
}
