/*
 * Feeds the same odd bytes to the device list, caption and poll period loaders and checks that
 * each either takes them or refuses with its usual message. Every case is written under all three
 * file names in a fresh folder, then loaded three times, with a separate expectation for each
 * loader. Captions and poll period are sorted before use, so their refusals are compared without a
 * line number.
 */
#include "config/config_files.h"

#include "config_expect.h"
#include "config_folder.h"
#include "config_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

enum class Outcome { Loaded, BadLine };

// The same bytes are given to all three loaders.
struct HostileCase {
    const char* name;
    QByteArray contents;
    Outcome ip;
    int ipCount;   // Loaded: the devices taken; BadLine: the line refused (AnyLine in noise)
    Outcome caption;
    Outcome config;
    int ticks;     // when config.ini is taken
};

// Reproducible noise with every byte value but NUL, which would end the read.
QByteArray Garbage(int size)
{
    // Left uninitialized because the loop below writes every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed start value gives the same bytes on each run, so a failure can be repeated.
    std::uint32_t seed = 0x9E3779B9u;
    for (char& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        // The top eight bits are 0 to 255; the remainder by 255 brings them to 0 to 254 and adding
        // 1 to 1 to 255, so NUL cannot occur.
        byte = static_cast<char>(1 + (seed >> 24) % 255);
    }
    return bytes;
}

// Each line is a valid device line, and its first field also serves as a poll period: the line
// number, or 30 throughout.
QByteArray ManyLines(int count, bool numbered)
{
    QByteArray contents;
    for (int i = 0; i < count; ++i)
        contents += (numbered ? QByteArray::number(i) : QByteArray("30")) + ";c;161\r\n";
    return contents;
}

// Any line: after sorting, the position says nothing about the file.
std::optional<Refusal> SortedRefusal(Outcome outcome, const char* file, const char* badLineMessage)
{
    if (outcome == Outcome::Loaded)
        return std::nullopt;
    return Refusal{file, AnyLine, badLineMessage};
}

} // namespace

TEST(HostileConfiguration, StrangeFilesAreLoadedOrRefusedWithoutHarm)
{
    const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
    // For config.ini the last line in text order gives the ticks: 99999 of the numbered lines, and
    // 9 rather than 10 in the CR-only file. The line of 1,048,576 delimiters has enough fields,
    // all empty, for a device and for captions, but its empty first field is no number. Of the
    // file cut by a NUL only "7;a;1" is read, hence one device and 7 ticks. Where config.ini is
    // refused, the ticks are not compared.
    const HostileCase cases[] = {
        {"binary garbage", Garbage(64 * 1024), Outcome::BadLine, AnyLine, Outcome::BadLine, Outcome::BadLine, 1},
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
        {"line breaks only", "\r\r\n\n\r", Outcome::BadLine, 1, Outcome::BadLine, Outcome::BadLine, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        // All three files are in place before the first load.
        for (const char* name : {"ip.ini", "caption.ini", "config.ini"})
            folder.write(name, c.contents);

        {
            // Each loader has its own block, so this trace ends with it and does not label
            // failures of the next.
            SCOPED_TRACE("ip.ini");
            const auto devices = LoadDeviceList(folder.path());
            if (c.ip == Outcome::Loaded) {
                // The streamed text is built only when the check fails, so a missing error is not
                // dereferenced after a good load.
                EXPECT_TRUE(devices.ok()) << Described(*devices.error);
                EXPECT_EQ(devices.value.size(), static_cast<size_t>(c.ipCount));
            } else {
                ASSERT_TRUE(devices.error.has_value());
                ExpectRefusal(*devices.error, Refusal{"ip.ini", c.ipCount, messages::IpBadLine});
            }
        }
        {
            SCOPED_TRACE("caption.ini");
            const auto captions = LoadColumnCaptions(folder.path(), hungarian);
            const auto refusal = SortedRefusal(c.caption, "caption.ini", messages::CaptionBadLine);
            if (refusal) {
                ASSERT_TRUE(captions.error.has_value());
                ExpectRefusal(*captions.error, *refusal);
            } else {
                // Only success is checked here, not the captions themselves.
                EXPECT_TRUE(captions.ok()) << Described(*captions.error);
            }
        }
        {
            SCOPED_TRACE("config.ini");
            ExpectLoad(LoadPollPeriod(folder.path(), hungarian), c.ticks,
                       SortedRefusal(c.config, "config.ini", messages::ConfigBadLine));
        }
    }
}
