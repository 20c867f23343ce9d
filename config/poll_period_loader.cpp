/*
 * Loads the poll period from config.ini. The lines are visited in sorted order, and the first
 * field of each must parse as an integer. The last line visited supplies the value, while the
 * first that fails ends the load with an error telling the place, the cause and the remedy.
 */
#include "config/config_files.h"

#include "config/config_error.h"
#include "config/line_file.h"
#include "config/line_sort.h"
#include "config/split_fields.h"
#include "config/str_to_int.h"

ConfigLoad<int> LoadPollPeriod(const PathBytes& folder, const QLocale& locale)
{
    // The period stays 1 when there are no lines to visit.
    ConfigLoad<int> result{1, std::nullopt};
    const PathBytes path = folder.join("config.ini");
    const std::optional<QList<Text>> lines = ReadLines(path);
    const QString form = QStringLiteral("A config.ini egyetlen sora a két lekérdezés közti másodpercek száma, "
                                        "egész számként, mértékegység nélkül, például 60");
    if (!lines) {
        result.error = UnreadableFileError(
            QStringLiteral("config.ini"), path,
            QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!"),
            form + QStringLiteral(" (a dravon5-checker --init így készíti el)."));
        return result;
    }

    // Sorted as text, so of "5" and "10" it is 5 that stands last. A fault
    // is told by the line's number in the file.
    const std::vector<qsizetype> order = SortedOrder(*lines, locale);

    QList<Text> fields;
    for (const qsizetype place : order) {
        const Text& text = lines->at(place);
        SplitFields(fields, text, ';');
        int ticks = 0;
        // SplitFields gives at least one field even for an empty line, so first() is valid here.
        // Text after the first ";" is ignored: "60;x" gives 60.
        if (!ParseInt32(fields.first(), ticks)) {
            // The whole line is tested, not the field: ";5" has an empty first field but is
            // reported as not an integer.
            const bool empty = text.isEmpty();
            const QString cause =
                empty ? QStringLiteral("üres sor")
                      : QStringLiteral("a lekérdezési idő (%1) nem egész szám").arg(QuotedText(fields.first()));
            const QString fix = empty ? QStringLiteral("; törölje az üres sort, majd indítsa újra a programot.")
                                      : QStringLiteral("; javítsa a sort, majd indítsa újra a programot.");
            result.error = ConfigError{
                QStringLiteral("config.ini"), static_cast<int>(place) + 1, cause,
                QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen "
                               "és a fájl ne tartalmazzon felesleges üres sorokat!"),
                path.display(), form + fix};
            return result;
        }
        result.value = ticks;
    }
    return result;
}
