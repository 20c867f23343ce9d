/*
 * Checks how raw bytes are cut into lines and when a file counts as unreadable. The line rules are
 * tested on bytes in memory through SplitLines; the ReadLines tests then add real files in a
 * temporary folder. The distinction to keep is between a file with no lines, which gives an empty
 * list, and one that cannot be read, which gives no list at all.
 */
#include "config/line_file.h"
#include "support/unprivileged_user.h"

#include "config_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

struct LinesCase {
    const char* name;
    QByteArray contents;
    QList<Text> lines;
};

// A break ends a line and does not start another: "a\n" is one line, "\r\n" is one empty line, and
// "a\r\n\r\n" is "a" and an empty line.
TEST(SplitLines, EndsLinesAtCrLfLfOrCrAndStopsAtNul)
{
    // CR directly followed by LF is one break, so "a\r\r\nb" has two: CR, then CR LF. Contents
    // with a NUL are given with their length, as the literal would otherwise be cut at it. In
    // "a\r\0\nb" the CR alone ends the line, because reading stops before the LF.
    const LinesCase cases[] = {
        {"empty contents have no lines", "", {}},
        {"one line without a break", "a", {"a"}},
        {"CR LF", "a\r\nb\r\nc", {"a", "b", "c"}},
        {"LF", "a\nb\nc", {"a", "b", "c"}},
        {"CR", "a\rb\rc", {"a", "b", "c"}},
        {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"trailing CR LF starts no line", "a\r\nb\r\n", {"a", "b"}},
        {"trailing LF starts no line", "a\n", {"a"}},
        {"trailing CR starts no line", "a\r", {"a"}},
        {"a lone break is one empty line", "\r\n", {""}},
        {"two breaks at the end leave an empty line", "a\r\n\r\n", {"a", ""}},
        {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF is two breaks", "a\r\r\nb", {"a", "", "b"}},
        {"empty lines in between", "a\n\n\nb", {"a", "", "", "b"}},
        {"NUL stops reading", QByteArray("a\nb\0c\nd", 7), {"a", "b"}},
        {"NUL first means no lines", QByteArray("\0a\nb", 4), {}},
        {"NUL splits a CR LF", QByteArray("a\r\0\nb", 5), {"a"}},
        {"byte-order mark stays in the first line", "\xEF\xBB\xBFh;c;161\r\nx", {"\xEF\xBB\xBFh;c;161", "x"}},
        {"blanks and tabs are kept", " a \t\n\tb ", {" a \t", "\tb "}},
        {"8-bit bytes are kept", "\x80\xFF\xE9\n\xC3\x28", {"\x80\xFF\xE9", "\xC3\x28"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitLines(c.contents), c.lines);
    }
}

TEST(ReadLines, ReadsTheWholeFileIntoLines)
{
    ConfigFolder folder;
    // The last line has no break and must still be returned; the byte A1 is not valid UTF-8 and
    // must come through unchanged.
    folder.write("ip.ini", "h1;c1;161\r\nh2;c2;\xA1\r\n\r\nlast");
    const std::optional<QList<Text>> lines = ReadLines(folder.filePath("ip.ini"));
    ASSERT_TRUE(lines.has_value());
    // The outer parentheses keep the macro from splitting its arguments at the commas of the list.
    EXPECT_EQ(*lines, (QList<Text>{"h1;c1;161", "h2;c2;\xA1", "", "last"}));
}

TEST(ReadLines, AnEmptyFileIsReadAsNoLines)
{
    ConfigFolder folder;
    folder.write("config.ini", "");
    const std::optional<QList<Text>> lines = ReadLines(folder.filePath("config.ini"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_TRUE(lines->isEmpty());
}

TEST(ReadLines, WhatCannotBeReadIsAFailure)
{
    ConfigFolder folder;
    // Only caption.ini is created, as a directory; ip.ini stays missing for the first check.
    ASSERT_TRUE(QDir(folder.path()).mkdir("caption.ini"));
    EXPECT_FALSE(ReadLines(folder.filePath("ip.ini")).has_value()) << "missing file";
    EXPECT_FALSE(ReadLines(folder.filePath("caption.ini")).has_value()) << "a folder of that name";
}

TEST(ReadLines, AFileWithoutReadPermissionIsAFailure)
{
    // The superuser reads any file: as root this runs as an ordinary user.
    DRAVON_RUN_AS_UNPRIVILEGED_USER();
    ConfigFolder folder;
    folder.write("ip.ini", "h;c;161");
    // Leaves the owner write permission alone, and comes after the write that creates the file.
    ASSERT_TRUE(QFile::setPermissions(folder.filePath("ip.ini"), QFileDevice::WriteOwner));
    EXPECT_FALSE(ReadLines(folder.filePath("ip.ini")).has_value());
}

TEST(ReadLines, AFileAnotherProgramHoldsOpenForWritingIsRead)
{
    ConfigFolder folder;
    folder.write("config.ini", "30\n");
    QFile writer(folder.filePath("config.ini"));
    // Append opens for writing without emptying the file, so "30" is still there to read. The
    // writer stays open until the test ends.
    ASSERT_TRUE(writer.open(QIODevice::Append));
    const std::optional<QList<Text>> lines = ReadLines(folder.filePath("config.ini"));
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, (QList<Text>{"30"}));
}
