#include "config/config_files.h"

#include "config_expect.h"
#include "config_folder.h"
#include "config_messages.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

enum class CaptionSetup { File, Missing, Folder };

struct CaptionCase {
    const char* name;
    CaptionSetup setup;
    QByteArray contents;
    ColumnCaptions captions;   // when the file is taken
    std::optional<Refusal> refusal;
};

// "<prefix>0;<prefix>1;..." with `count` fields.
QByteArray Line(const QByteArray& prefix, int count)
{
    QByteArrayList fields;
    for (int i = 0; i < count; ++i)
        fields.append(prefix + QByteArray::number(i));
    return fields.join(';');
}

// The 14 headings with `texts` written from heading `first` on; what would
// fall past the last heading is not shown.
ColumnCaptions CaptionsWith(std::vector<std::pair<int, std::vector<Text>>> writes)
{
    ColumnCaptions captions{};
    for (const auto& [first, texts] : writes)
        for (size_t i = 0; i < texts.size() && first + i < captions.size(); ++i)
            captions[static_cast<size_t>(first) + i] = texts[i];
    return captions;
}

std::vector<Text> Names(const QByteArray& prefix, int count)
{
    std::vector<Text> names;
    for (int i = 0; i < count; ++i)
        names.push_back(prefix + QByteArray::number(i));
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

// A line that fails after sorting: the position it is given is in sorted
// order, which is not where the user finds it in the file.
Refusal BadCaptionLine(int line)
{
    return Refusal{"caption.ini", line, messages::CaptionBadLine};
}
const Refusal UnreadableCaptions{"caption.ini", 0, messages::CaptionUnreadable};

} // namespace

TEST(LoadColumnCaptions, GivesTheHeadingsFromTheSortedLinesOrTheRefusal)
{
    const CaptionCase cases[] = {
        {"one line of 14 fields", CaptionSetup::File, Line("C", 14) + "\r\n", CaptionsWith({{0, Names("C", 14)}}),
         std::nullopt},
        {"fields after the fourteenth ignored", CaptionSetup::File, Line("C", 16), CaptionsWith({{0, Names("C", 14)}}),
         std::nullopt},
        {"sorted ignoring case: A before b", CaptionSetup::File, Line("b", 14) + "\r\n" + Line("A", 14) + "\r\n",
         CaptionsWith({{0, {"A0"}}, {1, Names("b", 14)}}), std::nullopt},
        {"each later line moves the headings along by one", CaptionSetup::File, EightLines(),
         CaptionsWith({{0, {"L1_0", "L2_0", "L3_0", "L4_0", "L5_0", "L6_0", "L7_0"}}, {7, Names("L8_", 14)}}),
         std::nullopt},
        {"a line of 13 fields", CaptionSetup::File, Line("C", 13), {}, BadCaptionLine(1)},
        // Sorted, the short line comes second; it is told by its place in the file.
        {"the first line short, found second", CaptionSetup::File, Line("B", 13) + "\n" + Line("A", 14) + "\n", {},
         BadCaptionLine(1)},
        {"nine lines refused at the ninth", CaptionSetup::File, EightLines() + Line("L9_", 14), {},
         Refusal{"caption.ini", 9, messages::CaptionBadLine}},
        {"trailing empty line sorts first and fails at its own line", CaptionSetup::File, Line("C", 14) + "\r\n\r\n", {},
         BadCaptionLine(2)},
        {"empty file: empty headings, no message", CaptionSetup::File, "", {}, std::nullopt},
        {"bytes and blanks kept", CaptionSetup::File, "\xEF\xBB\xBF N\xE9v ;H\xC5\x91m;" + Line("C", 12),
         CaptionsWith({{0, {"\xEF\xBB\xBF N\xE9v ", "H\xC5\x91m"}}, {2, Names("C", 12)}}), std::nullopt},
        {"empty fields are headings", CaptionSetup::File, QByteArray(13, ';'), {}, std::nullopt},
        {"missing file", CaptionSetup::Missing, "", {}, UnreadableCaptions},
        {"a folder named caption.ini", CaptionSetup::Folder, "", {}, UnreadableCaptions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFolder folder;
        if (c.setup == CaptionSetup::File)
            folder.write("caption.ini", c.contents);
        if (c.setup == CaptionSetup::Folder) {
            ASSERT_TRUE(QDir(folder.path()).mkdir("caption.ini"));
        }

        ExpectLoad(LoadColumnCaptions(folder.path(), QLocale(QLocale::Hungarian, QLocale::Hungary)), c.captions,
                   c.refusal);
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
        folder.write("caption.ini", contents);
        const auto load = LoadColumnCaptions(folder.path(), c.locale);
        EXPECT_TRUE(load.ok());
        EXPECT_EQ(load.value[0], c.first);
    }
}
