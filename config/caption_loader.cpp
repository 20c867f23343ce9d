#include "config/config_files.h"

#include "config/config_error.h"
#include "config/line_file.h"
#include "config/line_sort.h"
#include "config/split_fields.h"

namespace {

// Each line starts one heading further on than the one before, within the
// 21 places the headings have always had, so more lines than this would
// run past the last place.
constexpr int MaxCaptionLines = TableSize - GridColumns + 1;

const QString LineForm = QStringLiteral("A caption.ini egy sora a 14 oszlopfejléc, pontosvesszővel elválasztva "
                                        "(Eszköz;Szenzor 1;…;Állapot); ");

ConfigError CaptionError(const PathBytes& path, int line, QString cause, QString remedy)
{
    return ConfigError{QStringLiteral("caption.ini"), line, std::move(cause),
                       QStringLiteral("A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető "
                                      "legyen és a fájl ne tartalmazzon felesleges üres sorokat!"),
                       path.display(), std::move(remedy)};
}

} // namespace

ConfigLoad<ColumnCaptions> LoadColumnCaptions(const PathBytes& folder, const QLocale& locale)
{
    ConfigLoad<ColumnCaptions> result;
    const PathBytes path = folder.join("caption.ini");
    // One line past the most is enough to refuse a longer file; the rest
    // of it is never read.
    const std::optional<QList<Text>> lines = ReadLines(path, MaxCaptionLines + 1);
    if (!lines) {
        result.error = UnreadableFileError(
            QStringLiteral("caption.ini"), path,
            QStringLiteral("A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!"),
            QStringLiteral("Tegye a caption.ini-t a munkakönyvtárba: a dravon5-checker --init elkészíti a 14 "
                           "szokásos oszlopfejléccel."));
        return result;
    }
    if (lines->size() > MaxCaptionLines) {
        result.error = CaptionError(path, MaxCaptionLines + 1, QStringLiteral("a fájlnak 8-nál több sora van"),
                                    LineForm + QStringLiteral("hagyja meg csak ezt az egy sort."));
        return result;
    }

    // The lines are taken in sorted order, but a fault is told by the
    // line's number in the file, where the user looks for it.
    const std::vector<qsizetype> order = SortedOrder(*lines, locale);

    std::array<Text, TableSize> places{};
    QList<Text> fields;
    for (int line = 0; line < lines->size(); ++line) {
        const qsizetype place = order[static_cast<std::size_t>(line)];
        const Text& text = lines->at(place);
        SplitFields(fields, text, ';');
        if (fields.size() < GridColumns) {
            const bool empty = text.isEmpty();
            const QString cause = empty ? QStringLiteral("üres sor")
                                        : QStringLiteral("a sorban %1 oszlopfejléc van, 14 kell").arg(fields.size());
            result.error = CaptionError(path, static_cast<int>(place) + 1, cause,
                                        LineForm + (empty ? QStringLiteral("törölje az üres sort.")
                                                          : QStringLiteral("egészítse ki a sort.")));
            return result;
        }
        for (int field = 0; field < GridColumns; ++field)
            places[static_cast<std::size_t>(line + field)] = fields[field];
    }
    std::copy_n(places.begin(), GridColumns, result.value.begin());
    return result;
}
