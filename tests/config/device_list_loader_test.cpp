#include "config/config_loaders.h"

#include "config_folder.h"
#include "config_messages.h"
#include "recording_shell.h"
#include "state_views.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

enum class Setup { File, Missing, Folder };

struct DeviceListCase {
    const char* name;
    Setup setup;
    QByteArray contents;
    int deviceCount;
    int loadedDeviceCount;
    std::vector<std::vector<Text>> devices;  // the fields stored for each device
    const char* message;                     // nullptr: none
};

QByteArray DeviceLines(int first, int count)
{
    QByteArray lines;
    for (int i = first; i < first + count; ++i)
        lines += "host" + QByteArray::number(i) + ";com" + QByteArray::number(i) + ";" + QByteArray::number(1000 + i) +
                 "\r\n";
    return lines;
}

std::vector<std::vector<Text>> Devices(int first, int count)
{
    std::vector<std::vector<Text>> devices;
    for (int i = first; i < first + count; ++i)
        devices.push_back({"host" + QByteArray::number(i), "com" + QByteArray::number(i), QByteArray::number(1000 + i)});
    return devices;
}

template <typename T>
std::vector<T> Joined(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(LoadDeviceList, FillsTheDeviceTableOrStopsWithTheRightMessage)
{
    const DeviceListCase cases[] = {
        {"two devices", Setup::File, "10.0.0.7;public;161\r\nsensor-b.local;private;1161\r\n", 2, 2,
         {{"10.0.0.7", "public", "161"}, {"sensor-b.local", "private", "1161"}}, nullptr},
        {"file order, not sorted", Setup::File, "zeta;c;1\nalpha;c;2", 2, 2, {{"zeta", "c", "1"}, {"alpha", "c", "2"}},
         nullptr},
        {"empty file: no devices and no message", Setup::File, "", 0, 0, {}, nullptr},
        {"exactly 20 lines", Setup::File, DeviceLines(0, 20), 20, 20, Devices(0, 20), nullptr},
        {"25 lines: 20 loaded, malformed lines 21 to 25 ignored", Setup::File,
         DeviceLines(0, 20) + "bad\r\n\r\nbad;\r\n;\r\nx\r\n", 20, 20, Devices(0, 20), nullptr},
        {"malformed 20th line", Setup::File, DeviceLines(0, 19) + "bad\r\n" + DeviceLines(20, 5), 20, 0,
         Joined(Devices(0, 19), {{"bad"}}), messages::IpBadLine},
        {"trailing empty line", Setup::File, "h;c;161\r\n\r\n", 2, 0, {{"h", "c", "161"}}, messages::IpBadLine},
        {"only an empty line", Setup::File, "\r\n", 1, 0, {}, messages::IpBadLine},
        {"missing port: host and community stored, later lines not read", Setup::File,
         "h1;c1;161\nh2;c2\nh3;c3;163\n", 3, 0, {{"h1", "c1", "161"}, {"h2", "c2"}}, messages::IpBadLine},
        {"missing community", Setup::File, "h1\n", 1, 0, {{"h1"}}, messages::IpBadLine},
        {"blank-led community kept with its blank, fourth field ignored", Setup::File, "h; public;161;extra;more", 1, 1,
         {{"h", " public", "161"}}, nullptr},
        {"blanks everywhere kept", Setup::File, " h ;c ; 161 ", 1, 1, {{" h ", "c ", " 161 "}}, nullptr},
        {"port text not converted while loading", Setup::File, "h;c;abc", 1, 1, {{"h", "c", "abc"}}, nullptr},
        {"empty fields are fields", Setup::File, ";;", 1, 1, {}, nullptr},
        {"bytes stored unchanged", Setup::File, "\xEF\xBB\xBFSzerver\xE9;k\xC3\xB6z;161\rx;y;z", 2, 2,
         {{"\xEF\xBB\xBFSzerver\xE9", "k\xC3\xB6z", "161"}, {"x", "y", "z"}}, nullptr},
        {"missing file", Setup::Missing, "", 0, 0, {}, messages::IpUnreadable},
        {"a folder named ip.ini", Setup::Folder, "", 0, 0, {}, messages::IpUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        if (c.setup == Setup::File)
            folder.Write("ip.ini", c.contents);
        if (c.setup == Setup::Folder) {
            ASSERT_TRUE(QDir(folder.path()).mkdir("ip.ini"));
        }
        MonitorState state;
        RecordingShell shell;

        LoadDeviceList(state, shell, folder.path());

        EXPECT_EQ(state.DeviceCount, c.deviceCount);
        EXPECT_EQ(state.LoadedDeviceCount, c.loadedDeviceCount);
        EXPECT_EQ(FilledDeviceEntries(state), DeviceEntries(c.devices));
        EXPECT_EQ(shell.events, ExpectedEvents(c.message));
        EXPECT_EQ(Captions(state), NoCaptions());
        EXPECT_EQ(state.PollPeriodTicks, 1);
    }
}

TEST(LoadDeviceList, ReadsFromTheFolderItIsGivenNotTheCurrentOne)
{
    ConfigFolder folder;
    ConfigFolder current;
    current.Write("ip.ini", "current;c;161");
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    folder.Write("sub/ip.ini", "sub;c;162");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    MonitorState state;
    RecordingShell shell;

    LoadDeviceList(state, shell, QDir(folder.path()).filePath("sub"));

    QDir::setCurrent(previous);
    EXPECT_EQ(FilledDeviceEntries(state), DeviceEntries({{"sub", "c", "162"}}));
    EXPECT_TRUE(shell.events.empty());
}
