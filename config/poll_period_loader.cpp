#include "config/config_loaders.h"

#include "config/line_file.h"
#include "config/line_sort.h"
#include "config/split_fields.h"
#include "config/str_to_int.h"

void LoadPollPeriod(MonitorState& state, AppShell& shell, const PathBytes& folder, const QLocale& locale)
{
    std::optional<QList<Text>> lines = ReadLines(folder.Join("config.ini"));
    if (!lines) {
        StopWithMessage(shell, QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl "
                                              "elérhető legyen!"));
        return;
    }

    // Sorted as text, so of "5" and "10" it is 5 that stands last.
    SortLines(*lines, locale);

    QList<Text> fields;
    for (const Text& line : *lines) {
        SplitFields(fields, line, ';');
        int ticks = 0;
        if (!ParseInt32(fields.first(), ticks)) {
            StopWithMessage(shell, QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a "
                                                  "fájl elérhető legyen és a fájl ne tartalmazzon felesleges üres "
                                                  "sorokat!"));
            return;
        }
        state.PollPeriodTicks = ticks;
    }
}
