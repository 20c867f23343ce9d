/*
 * Checks LoadDeviceList against a table of file contents and file system states. Each case gets
 * its own temporary folder, is loaded from there and goes to ExpectLoad, which compares either the
 * devices or the refusal. Long files and the device lists they should give are built from the same
 * number range, so the limit of 20 lines can be tested from both sides. A second test moves the
 * current folder elsewhere to show that the folder argument decides.
 */
#include "config/config_files.h"

#include "config_expect.h"
#include "config_folder.h"
#include "config_messages.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Missing leaves the folder without ip.ini; Folder puts a directory of that name there, so the
// name exists but cannot be read as a file.
enum class Setup { File, Missing, Folder };

struct DeviceListCase {
    const char* name;
    Setup setup;
    // Written only for Setup::File.
    QByteArray contents;
    std::vector<DeviceAddress> devices;   // when the file is taken
    std::optional<Refusal> refusal;
};

// DeviceLines(0, 2) gives "host0;com0;1000" and "host1;com1;1001". The last line is ended by CR LF
// too, so text appended to the result starts a line of its own.
QByteArray DeviceLines(int first, int count)
{
    QByteArray lines;
    for (int i = first; i < first + count; ++i)
        lines += "host" + QByteArray::number(i) + ";com" + QByteArray::number(i) + ";" + QByteArray::number(1000 + i) +
                 "\r\n";
    return lines;
}

// Must build its values just as DeviceLines does, since the two are compared through the loader.
std::vector<DeviceAddress> Devices(int first, int count)
{
    std::vector<DeviceAddress> devices;
    for (int i = first; i < first + count; ++i)
        devices.push_back({"host" + QByteArray::number(i), "com" + QByteArray::number(i), QByteArray::number(1000 + i)});
    return devices;
}

Refusal BadLine(int line)
{
    return {"ip.ini", line, messages::IpBadLine};
}

const Refusal Unreadable{"ip.ini", 0, messages::IpUnreadable};

} // namespace

TEST(LoadDeviceList, GivesTheDevicesOrTheLineThatStoppedIt)
{
    const DeviceListCase cases[] = {
        {"two devices", Setup::File, "10.0.0.7;public;161\r\nsensor-b.local;private;1161\r\n",
         {{"10.0.0.7", "public", "161"}, {"sensor-b.local", "private", "1161"}}, std::nullopt},
        {"file order, not sorted", Setup::File, "zeta;c;1\nalpha;c;2", {{"zeta", "c", "1"}, {"alpha", "c", "2"}},
         std::nullopt},
        {"empty file: no devices and no message", Setup::File, "", {}, std::nullopt},
        {"exactly 20 lines", Setup::File, DeviceLines(0, 20), Devices(0, 20), std::nullopt},
        {"25 lines: 20 loaded, malformed lines 21 to 25 ignored", Setup::File,
         DeviceLines(0, 20) + "bad\r\n\r\nbad;\r\n;\r\nx\r\n", Devices(0, 20), std::nullopt},
        {"malformed 20th line", Setup::File, DeviceLines(0, 19) + "bad\r\n" + DeviceLines(20, 5), {}, BadLine(20)},
        {"trailing empty line", Setup::File, "h;c;161\r\n\r\n", {}, BadLine(2)},
        {"only an empty line", Setup::File, "\r\n", {}, BadLine(1)},
        {"missing port: later lines not read", Setup::File, "h1;c1;161\nh2;c2\nh3;c3;163\n", {}, BadLine(2)},
        {"missing community", Setup::File, "h1\n", {}, BadLine(1)},
        {"blank-led community kept with its blank, fourth field ignored", Setup::File, "h; public;161;extra;more",
         {{"h", " public", "161"}}, std::nullopt},
        {"blanks everywhere kept", Setup::File, " h ;c ; 161 ", {{" h ", "c ", " 161 "}}, std::nullopt},
        {"port text not converted while loading", Setup::File, "h;c;abc", {{"h", "c", "abc"}}, std::nullopt},
        {"empty fields are fields", Setup::File, ";;", {{"", "", ""}}, std::nullopt},
        {"bytes kept unchanged", Setup::File, "\xEF\xBB\xBFSzerver\xE9;k\xC3\xB6z;161\rx;y;z",
         {{"\xEF\xBB\xBFSzerver\xE9", "k\xC3\xB6z", "161"}, {"x", "y", "z"}}, std::nullopt},
        {"missing file", Setup::Missing, "", {}, Unreadable},
        {"a folder named ip.ini", Setup::Folder, "", {}, Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so Setup::Missing does not find the ip.ini of an earlier
        // one.
        ConfigFolder folder;
        if (c.setup == Setup::File)
            folder.write("ip.ini", c.contents);
        if (c.setup == Setup::Folder) {
            ASSERT_TRUE(QDir(folder.path()).mkdir("ip.ini"));
        }

        ExpectLoad(LoadDeviceList(folder.path()), c.devices, c.refusal);
    }
}

TEST(LoadDeviceList, ReadsFromTheFolderItIsGivenNotTheCurrentOne)
{
    // Both folders hold a valid ip.ini with different hosts, so reading the wrong one shows up as
    // a wrong device instead of a refusal.
    ConfigFolder folder;
    ConfigFolder current;
    current.write("ip.ini", "current;c;161");
    ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
    folder.write("sub/ip.ini", "sub;c;162");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));

    const auto load = LoadDeviceList(QDir(folder.path()).filePath("sub"));

    // Put back before the checks and before the temporary folders are removed, so later tests do
    // not run in a folder that is gone.
    QDir::setCurrent(previous);
    ExpectLoad(load, {{"sub", "c", "162"}}, std::nullopt);
}
