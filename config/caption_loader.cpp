#include "config/config_loaders.h"

#include "config/line_file.h"
#include "config/line_sort.h"
#include "config/split_fields.h"

namespace {

// Each line starts one entry further on than the one before, and the last
// line needs 14 entries, so more lines than this would write past the end.
constexpr int MaxCaptionLines = TableSize - GridColumns + 1;

QString ParseFailure()
{
    return QStringLiteral("A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen és "
                          "a fájl ne tartalmazzon felesleges üres sorokat!");
}

} // namespace

void LoadColumnCaptions(MonitorState& state, AppShell& shell, const PathBytes& folder, const QLocale& locale)
{
    // One line past the most is enough to refuse a longer file; the rest
    // of it is never read.
    std::optional<QList<Text>> lines = ReadLines(folder.Join("caption.ini"), MaxCaptionLines + 1);
    if (!lines) {
        StopWithMessage(shell, QStringLiteral("A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl "
                                              "elérhető legyen!"));
        return;
    }
    if (lines->size() > MaxCaptionLines) {
        StopWithMessage(shell, ParseFailure());
        return;
    }

    SortLines(*lines, locale);

    QList<Text> fields;
    for (int line = 0; line < lines->size(); ++line) {
        SplitFields(fields, lines->at(line), ';');
        for (int field = 0; field < GridColumns; ++field) {
            if (field >= fields.size()) {
                StopWithMessage(shell, ParseFailure());
                return;
            }
            state.ColumnCaptions[line + field] = fields[field];
        }
    }
}
