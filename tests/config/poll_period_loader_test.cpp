#include "config/config_loaders.h"

#include "config_folder.h"
#include "config_messages.h"
#include "recording_shell.h"
#include "state_views.h"

#include <gtest/gtest.h>

namespace {

enum class Setup { File, Missing, Folder };

struct PollPeriodCase {
    const char* name;
    Setup setup;
    QByteArray contents;
    int ticks;
    const char* message;  // nullptr: none
};

} // namespace

TEST(LoadPollPeriod, StoresTheLastSortedLinesNumberOrStopsWithTheRightMessage)
{
    const PollPeriodCase cases[] = {
        {"one line", Setup::File, "30\r\n", 30, nullptr},
        {"5 then 10 sorted as text: 5 stands", Setup::File, "5\r\n10\r\n", 5, nullptr},
        {"10 then 5: 5 stands", Setup::File, "10\r\n5\r\n", 5, nullptr},
        {"leading blank", Setup::File, " 30", 30, nullptr},
        {"trailing blank fails", Setup::File, "30 ", 1, messages::ConfigBadLine},
        {"fields after the first ignored", Setup::File, "30;x", 30, nullptr},
        {"hexadecimal", Setup::File, "$1E", 30, nullptr},
        {"empty file keeps the start value", Setup::File, "", 1, nullptr},
        {"a bad line after a good one keeps the good value", Setup::File, "abc\n20\n", 20, messages::ConfigBadLine},
        {"a bad line first stops before the good one", Setup::File, "20\n 7x\n", 1, messages::ConfigBadLine},
        {"trailing empty line sorts first and fails", Setup::File, "30\r\n\r\n", 1, messages::ConfigBadLine},
        {"empty field 0 fails", Setup::File, ";30", 1, messages::ConfigBadLine},
        {"out of range fails", Setup::File, "2147483648", 1, messages::ConfigBadLine},
        {"missing file", Setup::Missing, "", 1, messages::ConfigUnreadable},
        {"a folder named config.ini", Setup::Folder, "", 1, messages::ConfigUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        if (c.setup == Setup::File)
            folder.Write("config.ini", c.contents);
        if (c.setup == Setup::Folder) {
            ASSERT_TRUE(QDir(folder.path()).mkdir("config.ini"));
        }
        MonitorState state;
        RecordingShell shell;

        LoadPollPeriod(state, shell, folder.path(), QLocale(QLocale::Hungarian, QLocale::Hungary));

        EXPECT_EQ(state.PollPeriodTicks, c.ticks);
        EXPECT_EQ(shell.events, ExpectedEvents(c.message));
        EXPECT_EQ(state.DeviceCount, 0);
        EXPECT_TRUE(FilledDeviceEntries(state).empty());
        EXPECT_EQ(Captions(state), NoCaptions());
    }
}
