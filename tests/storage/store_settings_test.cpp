// The optional "[adatbazis]" section of beallitasok.ini.
#include "storage/store_settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One file's text and what must come of it; warned tells only whether there is a warning, not its
// words.
struct SettingsCase {
    const char* contents;
    int rawDays;
    int aggregateSeconds;
    bool warned;
};

class StoreSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(StoreSettingsTest, ReadsTheSection)
{
    const SettingsCase& c = GetParam();
    const StoreSettingsReading reading = ParseStoreSettings(c.contents);
    EXPECT_EQ(reading.settings.rawDays, c.rawDays);
    EXPECT_EQ(reading.settings.aggregateSeconds, c.aggregateSeconds);
    EXPECT_EQ(reading.warning.has_value(), c.warned) << reading.warning.value_or(QString()).toStdString();
}

// A key left out or refused keeps its default, 31 days or 900 seconds, and a refused one also
// warns. Minutes become seconds: 60 gives 3600 and 5 gives 300. The 0 days and the 7 minutes are
// both refused, while an unknown key warns without spoiling the good one after it, which still
// gives 3.
INSTANTIATE_TEST_SUITE_P(
    Files, StoreSettingsTest,
    ::testing::Values(SettingsCase{"", 31, 900, false},
                      SettingsCase{"[adatbazis]\r\nnyers_napok=10\r\nosszesites_perc = 60\r\n", 10, 3600, false},
                      SettingsCase{"\xEF\xBB\xBF[ADATBAZIS]\nnyers_napok=7\n", 7, 900, false},
                      SettingsCase{"[mas]\nnyers_napok=7\n[adatbazis]\n; megjegyzés\nosszesites_perc=5\n", 31, 300,
                                   false},
                      SettingsCase{"[adatbazis]\nnyers_napok=0\nosszesites_perc=7\n", 31, 900, true},
                      SettingsCase{"[adatbazis]\nnyers_napok=sok\n", 31, 900, true},
                      SettingsCase{"[adatbazis]\nismeretlen=1\nnyers_napok=3\n", 3, 900, true}));

TEST(StoreSettings, AMissingFileGivesTheDefaults)
{
    QTemporaryDir dir;
    // The directory is new and empty; that alone is no reason to warn.
    const StoreSettingsReading reading = ReadStoreSettings(PathBytes(dir.path()));
    EXPECT_EQ(reading.settings, StoreSettings{});
    EXPECT_FALSE(reading.warning);
}

} // namespace
