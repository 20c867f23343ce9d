/*
 * Checks how LoadPollPeriod turns config.ini into a number of ticks. The lines are sorted as text
 * and the first field of the last one counts, but a bad line anywhere refuses the whole file. Each
 * case is set up in a fresh folder and judged by ExpectLoad, by value or by refusal.
 */
#include "config/config_files.h"

#include "config_expect.h"
#include "config_folder.h"
#include "config_messages.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Folder makes a directory named config.ini, which must be refused just like a missing file.
enum class PeriodSetup { File, Missing, Folder };

struct PollPeriodCase {
    const char* name;
    PeriodSetup setup;
    QByteArray contents;
    int ticks;   // when the file is taken
    std::optional<Refusal> refusal;
};

// A line that fails after sorting: its position is in sorted order, not
// where the user finds it in the file.
Refusal BadPeriodLine(int line)
{
    return Refusal{"config.ini", line, messages::ConfigBadLine};
}
const Refusal UnreadablePeriod{"config.ini", 0, messages::ConfigUnreadable};

} // namespace

TEST(LoadPollPeriod, GivesTheLastSortedLinesNumberOrTheRefusal)
{
    const PollPeriodCase cases[] = {
        {"one line", PeriodSetup::File, "30\r\n", 30, std::nullopt},
        {"5 then 10 sorted as text: 5 stands", PeriodSetup::File, "5\r\n10\r\n", 5, std::nullopt},
        {"10 then 5: 5 stands", PeriodSetup::File, "10\r\n5\r\n", 5, std::nullopt},
        {"leading blank", PeriodSetup::File, " 30", 30, std::nullopt},
        {"trailing blank fails", PeriodSetup::File, "30 ", 0, Refusal{"config.ini", 1, messages::ConfigBadLine}},
        {"fields after the first ignored", PeriodSetup::File, "30;x", 30, std::nullopt},
        {"hexadecimal", PeriodSetup::File, "$1E", 30, std::nullopt},
        {"empty file: one second", PeriodSetup::File, "", 1, std::nullopt},
        // A fault found in sorted order is told by the line's place in the file.
        {"a bad line sorted after a good one fails", PeriodSetup::File, "abc\n20\n", 0, BadPeriodLine(1)},
        {"a bad line sorted before a good one fails", PeriodSetup::File, "20\n 7x\n", 0, BadPeriodLine(2)},
        {"trailing empty line sorts first and fails", PeriodSetup::File, "30\r\n\r\n", 0, BadPeriodLine(2)},
        {"a unit after the number", PeriodSetup::File, "1 perc\r\n", 0, BadPeriodLine(1)},
        {"empty field 0 fails", PeriodSetup::File, ";30", 0, Refusal{"config.ini", 1, messages::ConfigBadLine}},
        {"out of range fails", PeriodSetup::File, "2147483648", 0, Refusal{"config.ini", 1, messages::ConfigBadLine}},
        {"missing file", PeriodSetup::Missing, "", 0, UnreadablePeriod},
        {"a folder named config.ini", PeriodSetup::Folder, "", 0, UnreadablePeriod},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        if (c.setup == PeriodSetup::File)
            folder.write("config.ini", c.contents);
        if (c.setup == PeriodSetup::Folder) {
            ASSERT_TRUE(QDir(folder.path()).mkdir("config.ini"));
        }

        // The locale is fixed so that the sort order does not depend on the machine running the
        // test.
        ExpectLoad(LoadPollPeriod(folder.path(), QLocale(QLocale::Hungarian, QLocale::Hungary)), c.ticks, c.refusal);
    }
}
