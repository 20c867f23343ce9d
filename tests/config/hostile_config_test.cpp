#include "config/config_loaders.h"

#include "config_folder.h"
#include "config_messages.h"
#include "recording_shell.h"
#include "state_views.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

enum class Outcome { Loaded, BadLine };

// The same bytes are given to all three loaders.
struct HostileCase {
    const char* name;
    QByteArray contents;
    Outcome ip;
    int deviceCount;
    Outcome caption;
    Outcome config;
    int ticks;
};

// Reproducible noise with every byte value but NUL, which would end the read.
QByteArray Garbage(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::uint32_t seed = 0x9E3779B9u;
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(1 + (seed >> 24) % 255);
    }
    return bytes;
}

QByteArray ManyLines(int count, bool numbered)
{
    QByteArray contents;
    for (int i = 0; i < count; ++i)
        contents += (numbered ? QByteArray::number(i) : QByteArray("30")) + ";c;161\r\n";
    return contents;
}

std::vector<std::string> Events(Outcome outcome, const char* badLineMessage)
{
    return outcome == Outcome::Loaded ? std::vector<std::string>{} : ExpectedEvents(badLineMessage);
}

} // namespace

TEST(HostileConfiguration, StrangeFilesAreLoadedOrRefusedWithoutHarm)
{
    const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
    const HostileCase cases[] = {
        {"binary garbage", Garbage(64 * 1024), Outcome::BadLine, 20, Outcome::BadLine, Outcome::BadLine, 1},
        {"garbage cut short by a NUL", QByteArray("7;a;1\n", 6) + QByteArray(1, '\0') + Garbage(4096),
         Outcome::Loaded, 1, Outcome::BadLine, Outcome::Loaded, 7},
        {"invalid UTF-8", "\xC3\x28;\xFF\xFE;\x80\r\n\xE2\x82;\xF0\x9F;\xED\xA0\x80", Outcome::Loaded, 2,
         Outcome::BadLine, Outcome::BadLine, 1},
        {"a 1 MiB line of one field", QByteArray(1 << 20, 'x'), Outcome::BadLine, 1, Outcome::BadLine,
         Outcome::BadLine, 1},
        {"a 1 MiB line of delimiters", QByteArray(1 << 20, ';'), Outcome::Loaded, 1, Outcome::Loaded,
         Outcome::BadLine, 1},
        {"100,000 equal lines", ManyLines(100'000, false), Outcome::Loaded, 20, Outcome::BadLine, Outcome::Loaded, 30},
        {"100,000 numbered lines", ManyLines(100'000, true), Outcome::Loaded, 20, Outcome::BadLine, Outcome::Loaded,
         99999},
        {"CR-only line ends", "9;a;1\r10;b;2\r", Outcome::Loaded, 2, Outcome::BadLine, Outcome::Loaded, 9},
        {"line breaks only", "\r\r\n\n\r", Outcome::BadLine, 4, Outcome::BadLine, Outcome::BadLine, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        for (const char* name : {"ip.ini", "caption.ini", "config.ini"})
            folder.Write(name, c.contents);

        {
            SCOPED_TRACE("ip.ini");
            MonitorState state;
            RecordingShell shell;
            LoadDeviceList(state, shell, folder.path());
            EXPECT_EQ(state.DeviceCount, c.deviceCount);
            EXPECT_EQ(state.LoadedDeviceCount, c.ip == Outcome::Loaded ? c.deviceCount : 0);
            EXPECT_EQ(shell.events, Events(c.ip, messages::IpBadLine));
        }
        {
            SCOPED_TRACE("caption.ini");
            MonitorState state;
            RecordingShell shell;
            LoadColumnCaptions(state, shell, folder.path(), hungarian);
            EXPECT_EQ(shell.events, Events(c.caption, messages::CaptionBadLine));
        }
        {
            SCOPED_TRACE("config.ini");
            MonitorState state;
            RecordingShell shell;
            LoadPollPeriod(state, shell, folder.path(), hungarian);
            EXPECT_EQ(state.PollPeriodTicks, c.ticks);
            EXPECT_EQ(shell.events, Events(c.config, messages::ConfigBadLine));
        }
    }
}
