#include "config/config_loaders.h"

#include "config_folder.h"
#include "config_messages.h"
#include "recording_shell.h"
#include "state_views.h"

#include <gtest/gtest.h>

// The three loaders as the window runs them at start, in the user's locale:
// one file's failure does not keep the others from loading.
TEST(ConfigurationAtStart, AMissingCaptionFileStopsOnlyTheCaptions)
{
    ConfigFolder folder;
    folder.Write("ip.ini", "10.0.0.7;public;161\r\n");
    folder.Write("config.ini", "30\r\n");
    MonitorState state;
    RecordingShell shell;

    LoadDeviceList(state, shell, folder.path());
    LoadColumnCaptions(state, shell, folder.path());
    LoadPollPeriod(state, shell, folder.path());

    EXPECT_EQ(state.DeviceCount, 1);
    EXPECT_EQ(state.LoadedDeviceCount, 1);
    EXPECT_EQ(FilledDeviceEntries(state), DeviceEntries({{"10.0.0.7", "public", "161"}}));
    EXPECT_EQ(Captions(state), NoCaptions());
    EXPECT_EQ(state.PollPeriodTicks, 30);
    EXPECT_EQ(shell.events, StopEvents(QString::fromUtf8(messages::CaptionUnreadable)));
    EXPECT_TRUE(shell.TerminateRequested());
}

TEST(ConfigurationAtStart, EveryFailingFileReportsItsOwnMessageInLoadingOrder)
{
    ConfigFolder folder;
    folder.Write("caption.ini", "too;few");
    MonitorState state;
    RecordingShell shell;

    LoadDeviceList(state, shell, folder.path());
    LoadColumnCaptions(state, shell, folder.path());
    LoadPollPeriod(state, shell, folder.path());

    std::vector<std::string> expected = StopEvents(QString::fromUtf8(messages::IpUnreadable));
    for (const char* message : {messages::CaptionBadLine, messages::ConfigUnreadable}) {
        const std::vector<std::string> more = StopEvents(QString::fromUtf8(message));
        expected.insert(expected.end(), more.begin(), more.end());
    }
    EXPECT_EQ(shell.events, expected);
    EXPECT_EQ(Captions(state)[0], "too");
    EXPECT_EQ(Captions(state)[1], "few");
}
