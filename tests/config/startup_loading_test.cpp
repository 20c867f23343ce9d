/*
 * Checks ReadConfiguration against folders filled for the purpose, first with files missing or
 * malformed, then with all three good. Each run writes files by name, reads the folder and
 * inspects the returned ConfigReading, which carries both errors and configuration. The failing
 * cases pass each ConfigError and each expected Refusal through Described, so that the two can be
 * compared as text.
 */
#include "config/config_files.h"

#include "config_expect.h"
#include "config_folder.h"
#include "config_messages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct StartCase {
    const char* name;
    std::map<QString, QByteArray> files;   // the files present, by name
    // The number in a refusal is 0 when the file itself could not be read, otherwise the refused
    // line, counted from 1.
    std::vector<Refusal> refusals;         // in the order the user is told them
};

const QByteArray GoodDevices = "10.0.0.7;public;161\r\n";
const QByteArray GoodCaptions = "H0;H1;H2;H3;H4;H5;H6;H7;H8;H9;H10;H11;H12;H13\r\n";
const QByteArray GoodPeriod = "30\r\n";

} // namespace

// The three files as they are read at start, in the user's locale: one
// file's failure does not keep the others from being read, so every fault
// is told at one start, in the order the files were always read.
TEST(ReadConfiguration, TellsEveryFailingFileInLoadingOrder)
{
    const StartCase cases[] = {
        {"a missing caption file is the only fault",
         {{"ip.ini", GoodDevices}, {"config.ini", GoodPeriod}},
         {{"caption.ini", 0, messages::CaptionUnreadable}}},
        {"every file failing, each with its own message",
         {{"caption.ini", "too;few"}},
         {{"ip.ini", 0, messages::IpUnreadable},
          {"caption.ini", 1, messages::CaptionBadLine},
          {"config.ini", 0, messages::ConfigUnreadable}}},
        {"the first and the last failing",
         {{"ip.ini", GoodDevices + "\r\n"}, {"caption.ini", GoodCaptions}, {"config.ini", "x"}},
         {{"ip.ini", 2, messages::IpBadLine}, {"config.ini", 1, messages::ConfigBadLine}}},
        {"only the last failing", {{"ip.ini", GoodDevices}, {"caption.ini", GoodCaptions}},
         {{"config.ini", 0, messages::ConfigUnreadable}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        for (const auto& [name, contents] : c.files)
            folder.write(name, contents);

        const ConfigReading reading = ReadConfiguration(folder.path());

        std::vector<std::string> told;
        for (const ConfigError& error : reading.errors)
            told.push_back(Described(error));
        std::vector<std::string> expected;
        for (const Refusal& refusal : c.refusals)
            expected.push_back(Described(refusal));
        // Comparing whole vectors catches a missing, an extra and a misplaced error alike.
        EXPECT_EQ(told, expected);
    }
}

TEST(ReadConfiguration, GivesTheWholeConfigurationWhenEveryFileIsTaken)
{
    ConfigFolder folder;
    folder.write("ip.ini", GoodDevices + "sensor-b.local;private;1161\r\n");
    folder.write("caption.ini", GoodCaptions);
    folder.write("config.ini", GoodPeriod);

    const ConfigReading reading = ReadConfiguration(folder.path());

    EXPECT_TRUE(reading.errors.empty());
    EXPECT_EQ(reading.config.devices,
              (std::vector<DeviceAddress>{{"10.0.0.7", "public", "161"}, {"sensor-b.local", "private", "1161"}}));
    const ColumnCaptions headings{"H0", "H1", "H2", "H3", "H4", "H5", "H6", "H7", "H8", "H9", "H10", "H11", "H12", "H13"};
    EXPECT_EQ(reading.config.captions, headings);
    // The period becomes a number, while the ports above stay text.
    EXPECT_EQ(reading.config.pollPeriodTicks, 30);
}
