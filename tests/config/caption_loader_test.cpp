#include "config/config_loaders.h"

#include "config_folder.h"
#include "config_messages.h"
#include "recording_shell.h"
#include "state_views.h"

#include <gtest/gtest.h>

namespace {

enum class Setup { File, Missing, Folder };

struct CaptionCase {
    const char* name;
    Setup setup;
    QByteArray contents;
    std::vector<std::string> captions;  // all 21 entries
    const char* message;                // nullptr: none
};

// "<prefix>0;<prefix>1;..." with `count` fields.
QByteArray Line(const QByteArray& prefix, int count)
{
    QByteArrayList fields;
    for (int i = 0; i < count; ++i)
        fields.append(prefix + QByteArray::number(i));
    return fields.join(';');
}

// The 21 entries with `texts` written from entry `first` on.
std::vector<std::string> CaptionsWith(std::vector<std::pair<int, std::vector<std::string>>> writes)
{
    std::vector<std::string> captions = NoCaptions();
    for (const auto& [first, texts] : writes)
        for (size_t i = 0; i < texts.size(); ++i)
            captions[static_cast<size_t>(first) + i] = texts[i];
    return captions;
}

std::vector<std::string> Names(const std::string& prefix, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back(prefix + std::to_string(i));
    return names;
}

QByteArray EightLines()
{
    QByteArray contents;
    // Written out of order: the sorting decides where each line goes.
    for (const char* prefix : {"L5_", "L2_", "L8_", "L1_", "L7_", "L3_", "L6_", "L4_"})
        contents += Line(prefix, 14) + "\r\n";
    return contents;
}

} // namespace

TEST(LoadColumnCaptions, FillsTheCaptionsFromTheSortedLinesOrStopsWithTheRightMessage)
{
    const CaptionCase cases[] = {
        {"one line of 14 fields", Setup::File, Line("C", 14) + "\r\n", CaptionsWith({{0, Names("C", 14)}}), nullptr},
        {"fields after the fourteenth ignored", Setup::File, Line("C", 16), CaptionsWith({{0, Names("C", 14)}}),
         nullptr},
        {"sorted ignoring case: A before b", Setup::File, Line("b", 14) + "\r\n" + Line("A", 14) + "\r\n",
         CaptionsWith({{0, {"A0"}}, {1, Names("b", 14)}}), nullptr},
        {"eight lines fill all 21 entries", Setup::File, EightLines(),
         CaptionsWith({{0, {"L1_0", "L2_0", "L3_0", "L4_0", "L5_0", "L6_0", "L7_0"}}, {7, Names("L8_", 14)}}), nullptr},
        {"a line of 13 fields: its entries written, then the message", Setup::File, Line("C", 13),
         CaptionsWith({{0, Names("C", 13)}}), messages::CaptionBadLine},
        {"the second line short: the first line's last entry stays", Setup::File,
         Line("B", 13) + "\n" + Line("A", 14) + "\n", CaptionsWith({{0, {"A0"}}, {1, Names("B", 13)}}),
         messages::CaptionBadLine},
        {"nine lines refused before anything is stored", Setup::File, EightLines() + Line("L9_", 14), NoCaptions(),
         messages::CaptionBadLine},
        {"trailing empty line sorts first and fails", Setup::File, Line("C", 14) + "\r\n\r\n", NoCaptions(),
         messages::CaptionBadLine},
        {"empty file: nothing stored, no message", Setup::File, "", NoCaptions(), nullptr},
        {"bytes and blanks kept", Setup::File, "\xEF\xBB\xBF N\xE9v ;H\xC5\x91m;" + Line("C", 12),
         CaptionsWith({{0, {"\xEF\xBB\xBF N\xE9v ", "H\xC5\x91m"}}, {2, Names("C", 12)}}), nullptr},
        {"empty fields are captions", Setup::File, QByteArray(13, ';'), NoCaptions(), nullptr},
        {"missing file", Setup::Missing, "", NoCaptions(), messages::CaptionUnreadable},
        {"a folder named caption.ini", Setup::Folder, "", NoCaptions(), messages::CaptionUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        if (c.setup == Setup::File)
            folder.Write("caption.ini", c.contents);
        if (c.setup == Setup::Folder) {
            ASSERT_TRUE(QDir(folder.path()).mkdir("caption.ini"));
        }
        MonitorState state;
        RecordingShell shell;

        LoadColumnCaptions(state, shell, folder.path(), QLocale(QLocale::Hungarian, QLocale::Hungary));

        EXPECT_EQ(Captions(state), c.captions);
        EXPECT_EQ(shell.events, ExpectedEvents(c.message));
        EXPECT_EQ(state.DeviceCount, 0);
        EXPECT_TRUE(FilledDeviceEntries(state).empty());
        EXPECT_EQ(state.PollPeriodTicks, 1);
    }
}

TEST(LoadColumnCaptions, SortsWithTheLocaleItIsGiven)
{
    // Hungarian orders the letter "cs" after every "c" word; English does not.
    const QByteArray contents = Line("cs", 14) + "\n" + Line("cz", 14) + "\n";
    const struct {
        const char* name;
        QLocale locale;
        const char* first;
    } cases[] = {
        {"hungarian", QLocale(QLocale::Hungarian, QLocale::Hungary), "cz0"},
        {"english", QLocale(QLocale::English, QLocale::UnitedKingdom), "cs0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        folder.Write("caption.ini", contents);
        MonitorState state;
        RecordingShell shell;
        LoadColumnCaptions(state, shell, folder.path(), c.locale);
        EXPECT_EQ(state.ColumnCaptions[0], c.first);
        EXPECT_TRUE(shell.events.empty());
    }
}
