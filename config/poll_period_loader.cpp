#include "config/config_files.h"

#include "config/line_file.h"
#include "config/line_sort.h"
#include "config/split_fields.h"
#include "config/str_to_int.h"

ConfigLoad<int> LoadPollPeriod(const PathBytes& folder, const QLocale& locale)
{
    ConfigLoad<int> result{1, std::nullopt};
    std::optional<QList<Text>> lines = ReadLines(folder.Join("config.ini"));
    if (!lines) {
        result.error = ConfigError{QStringLiteral("config.ini"), 0, QStringLiteral("the file cannot be read"),
                                   QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a "
                                                  "fájl elérhető legyen!")};
        return result;
    }

    // Sorted as text, so of "5" and "10" it is 5 that stands last.
    SortLines(*lines, locale);

    QList<Text> fields;
    for (int line = 0; line < lines->size(); ++line) {
        SplitFields(fields, lines->at(line), ';');
        int ticks = 0;
        if (!ParseInt32(fields.first(), ticks)) {
            result.error = ConfigError{
                QStringLiteral("config.ini"), line + 1, QStringLiteral("the period is not a whole number"),
                QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen "
                               "és a fájl ne tartalmazzon felesleges üres sorokat!")};
            return result;
        }
        result.value = ticks;
    }
    return result;
}
