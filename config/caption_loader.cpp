#include "config/config_files.h"

#include "config/line_file.h"
#include "config/line_sort.h"
#include "config/split_fields.h"

namespace {

// Each line starts one heading further on than the one before, within the
// 21 places the headings have always had, so more lines than this would
// run past the last place.
constexpr int MaxCaptionLines = TableSize - GridColumns + 1;

ConfigError CaptionError(int line, QString cause)
{
    return ConfigError{QStringLiteral("caption.ini"), line, std::move(cause),
                       QStringLiteral("A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető "
                                      "legyen és a fájl ne tartalmazzon felesleges üres sorokat!")};
}

} // namespace

ConfigLoad<ColumnCaptions> LoadColumnCaptions(const PathBytes& folder, const QLocale& locale)
{
    ConfigLoad<ColumnCaptions> result;
    // One line past the most is enough to refuse a longer file; the rest
    // of it is never read.
    std::optional<QList<Text>> lines = ReadLines(folder.Join("caption.ini"), MaxCaptionLines + 1);
    if (!lines) {
        result.error = ConfigError{QStringLiteral("caption.ini"), 0, QStringLiteral("the file cannot be read"),
                                   QStringLiteral("A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a "
                                                  "fájl elérhető legyen!")};
        return result;
    }
    if (lines->size() > MaxCaptionLines) {
        result.error = CaptionError(MaxCaptionLines + 1, QStringLiteral("more than 8 lines"));
        return result;
    }

    SortLines(*lines, locale);

    std::array<Text, TableSize> places{};
    QList<Text> fields;
    for (int line = 0; line < lines->size(); ++line) {
        SplitFields(fields, lines->at(line), ';');
        if (fields.size() < GridColumns) {
            // The line number is the one in sorted order: the file's own
            // order is lost by then.
            result.error = CaptionError(line + 1, QStringLiteral("a line needs 14 headings"));
            return result;
        }
        for (int field = 0; field < GridColumns; ++field)
            places[static_cast<std::size_t>(line + field)] = fields[field];
    }
    std::copy_n(places.begin(), GridColumns, result.value.begin());
    return result;
}
