/*
 * Checks that SplitFields cuts a line at a given delimiter and fills a list supplied by the
 * caller. A table covers the cutting rules; the other tests cover a reused list, another delimiter
 * and a very long line.
 */
#include "config/split_fields.h"

#include <gtest/gtest.h>

struct SplitCase {
    const char* name;
    QByteArray line;
    QList<Text> fields;
};

TEST(SplitFields, CutsAtEveryDelimiterAndKeepsEmptyFields)
{
    // There is always one field more than there are delimiters: "" gives one empty field, ";;;"
    // gives four. Blanks and quotes have no special meaning, so a quoted semicolon still cuts.
    const SplitCase cases[] = {
        {"empty line", "", {""}},
        {"one field", "a", {"a"}},
        {"two fields", "a;b", {"a", "b"}},
        {"trailing delimiter", "a;", {"a", ""}},
        {"leading delimiter", ";a", {"", "a"}},
        {"empty field between", "a;;b", {"a", "", "b"}},
        {"only a delimiter", ";", {"", ""}},
        {"only delimiters", ";;;", {"", "", "", ""}},
        {"blanks stay in their field", " h ; public;161 ", {" h ", " public", "161 "}},
        {"device line", "10.0.0.7;public;161", {"10.0.0.7", "public", "161"}},
        {"other bytes are not delimiters", "a,b\tc|d", {"a,b\tc|d"}},
        {"8-bit bytes kept", "Szerver\xE9;\xC3\xA9;\x80\xFF", {"Szerver\xE9", "\xC3\xA9", "\x80\xFF"}},
        {"quotes are not special", "\"a;b\";c", {"\"a", "b\"", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<Text> list;
        SplitFields(list, c.line, ';');
        EXPECT_EQ(list, c.fields);
    }
}

TEST(SplitFields, EmptiesAReusedListFirst)
{
    // Five old entries against two new fields, so leftovers would show.
    QList<Text> list{"left", "from", "an", "earlier", "line"};
    SplitFields(list, "x;y", ';');
    EXPECT_EQ(list, (QList<Text>{"x", "y"}));
}

TEST(SplitFields, UsesTheDelimiterItIsGiven)
{
    QList<Text> list;
    // With a comma as delimiter the semicolon is ordinary text.
    SplitFields(list, "a;b,c", ',');
    EXPECT_EQ(list, (QList<Text>{"a;b", "c"}));
}

TEST(SplitFields, AMillionDelimitersGiveAMillionAndOneEmptyFields)
{
    QList<Text> list;
    SplitFields(list, QByteArray(1'000'000, ';'), ';');
    // Must hold before front() and back() are used, which need a list that is not empty.
    ASSERT_EQ(list.size(), 1'000'001);
    EXPECT_TRUE(list.front().isEmpty());
    EXPECT_TRUE(list.back().isEmpty());
}
