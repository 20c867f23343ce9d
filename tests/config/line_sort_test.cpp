/*
 * Checks that SortLines orders byte lines by the rules of a given locale and changes nothing else
 * about them. The first test compares complete results over several locales and two encodings; the
 * second checks that duplicates and undecodable bytes survive.
 */
#include "config/line_sort.h"

#include <gtest/gtest.h>

struct SortCase {
    const char* name;
    // Part of the case because the same lines may sort differently: "csap" follows "czapf" in
    // Hungarian but precedes it in English.
    QLocale locale;
    QList<Text> lines;
    QList<Text> sorted;
};

TEST(SortLines, OrdersWholeLinesByTheLocaleIgnoringCase)
{
    const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Digits compare as characters, so "10" comes before "5". Case does not decide between
    // "Hely;2" and "hely;1"; the number after the semicolon does. The accented word is given in
    // UTF-8 and in windows-1250 and must land in the same place.
    const SortCase cases[] = {
        {"capital A before small b", hungarian, {"b;x", "A;y"}, {"A;y", "b;x"}},
        {"small a before capital B", hungarian, {"B;x", "a;y"}, {"a;y", "B;x"}},
        {"case ignored in the C locale too", QLocale::c(), {"B;x", "a;y"}, {"a;y", "B;x"}},
        {"digits sort as text", hungarian, {"5", "10"}, {"10", "5"}},
        {"digits sort as text in the C locale", QLocale::c(), {"5", "10", "1"}, {"1", "10", "5"}},
        {"the whole line counts", hungarian, {"Hely;2", "hely;1"}, {"hely;1", "Hely;2"}},
        {"empty line first", english, {"a", "", "B"}, {"", "a", "B"}},
        {"accented letter beside its plain one", hungarian,
         {"Bor", "\xC3\x81rv\xC3\xADz", "alma"}, {"alma", "\xC3\x81rv\xC3\xADz", "Bor"}},
        {"windows-1250 accented letter beside its plain one", hungarian,
         {"Bor", "\xC1rv\xEDz", "alma"}, {"alma", "\xC1rv\xEDz", "Bor"}},
        // In Hungarian "cs" is one letter that follows "c" as a whole.
        {"hungarian cs after cz", hungarian, {"csap", "czapf"}, {"czapf", "csap"}},
        {"english cs before cz", english, {"czapf", "csap"}, {"csap", "czapf"}},
        {"nothing to sort", english, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sorting works in place, so the constant table entry is copied first.
        QList<Text> lines = c.lines;
        SortLines(lines, c.locale);
        EXPECT_EQ(lines, c.sorted);
    }
}

TEST(SortLines, KeepsEveryLineAndItsBytes)
{
    QList<Text> lines{"b", "B", "z\xFF\xFE", "a", "A", "b"};
    SortLines(lines, QLocale(QLocale::Hungarian, QLocale::Hungary));
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.count("b"), 2);
    EXPECT_EQ(lines.count("B"), 1);
    EXPECT_EQ(lines.count("z\xFF\xFE"), 1);
    // "a" and "A" are equal when case is ignored, so either may come first. Sorting the pair by
    // bytes puts "A" (65) before "a" (97) and makes the comparison independent of that.
    QList<Text> firstTwo{lines[0], lines[1]};
    std::sort(firstTwo.begin(), firstTwo.end());
    EXPECT_EQ(firstTwo, (QList<Text>{"A", "a"}));
}
