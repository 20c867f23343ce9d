#include "config/config_files.h"

#include "config_expect.h"
#include "config_folder.h"
#include "config_messages.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

enum class Setup { File, Missing, Folder };

struct PollPeriodCase {
    const char* name;
    Setup setup;
    QByteArray contents;
    int ticks;   // when the file is taken
    std::optional<Refusal> refusal;
};

// A line that fails after sorting: its position is in sorted order, not
// where the user finds it in the file.
Refusal BadLine(int line)
{
    return Refusal{"config.ini", line, messages::ConfigBadLine};
}
const Refusal Unreadable{"config.ini", 0, messages::ConfigUnreadable};

} // namespace

TEST(LoadPollPeriod, GivesTheLastSortedLinesNumberOrTheRefusal)
{
    const PollPeriodCase cases[] = {
        {"one line", Setup::File, "30\r\n", 30, std::nullopt},
        {"5 then 10 sorted as text: 5 stands", Setup::File, "5\r\n10\r\n", 5, std::nullopt},
        {"10 then 5: 5 stands", Setup::File, "10\r\n5\r\n", 5, std::nullopt},
        {"leading blank", Setup::File, " 30", 30, std::nullopt},
        {"trailing blank fails", Setup::File, "30 ", 0, Refusal{"config.ini", 1, messages::ConfigBadLine}},
        {"fields after the first ignored", Setup::File, "30;x", 30, std::nullopt},
        {"hexadecimal", Setup::File, "$1E", 30, std::nullopt},
        {"empty file: one second", Setup::File, "", 1, std::nullopt},
        // A fault found in sorted order is told by the line's place in the file.
        {"a bad line sorted after a good one fails", Setup::File, "abc\n20\n", 0, BadLine(1)},
        {"a bad line sorted before a good one fails", Setup::File, "20\n 7x\n", 0, BadLine(2)},
        {"trailing empty line sorts first and fails", Setup::File, "30\r\n\r\n", 0, BadLine(2)},
        {"a unit after the number", Setup::File, "1 perc\r\n", 0, BadLine(1)},
        {"empty field 0 fails", Setup::File, ";30", 0, Refusal{"config.ini", 1, messages::ConfigBadLine}},
        {"out of range fails", Setup::File, "2147483648", 0, Refusal{"config.ini", 1, messages::ConfigBadLine}},
        {"missing file", Setup::Missing, "", 0, Unreadable},
        {"a folder named config.ini", Setup::Folder, "", 0, Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        if (c.setup == Setup::File)
            folder.Write("config.ini", c.contents);
        if (c.setup == Setup::Folder) {
            ASSERT_TRUE(QDir(folder.path()).mkdir("config.ini"));
        }

        ExpectLoad(LoadPollPeriod(folder.path(), QLocale(QLocale::Hungarian, QLocale::Hungary)), c.ticks, c.refusal);
    }
}
