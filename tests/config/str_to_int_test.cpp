/*
 * Checks the two ways of turning a byte text into a 32-bit integer. ParseInt32 reports failure
 * through its result and must leave the output untouched, while StrToInt returns the number or
 * throws an AppError whose message quotes the text. The first test walks the accepted grammar and
 * its limits; the other two cover what StrToInt adds.
 */
#include "config/str_to_int.h"

#include "core/app_error.h"

#include <gtest/gtest.h>

#include <optional>

struct IntCase {
    const char* name;
    QByteArray text;
    std::optional<int> value;  // nullopt: not a number
};

TEST(ParseInt32, AcceptsWholeSigned32BitDecimalAndHexadecimalTexts)
{
    // Decimal texts must fit a signed int, but hexadecimal ones may use all 32 bits and wrap:
    // $FFFFFFFF is -1, so -$FFFFFFFF is 1. The smallest value is written as -2147483647 - 1
    // because 2147483648 is no int literal. In the NUL case the literal is split so that \0 and
    // the digit 0 do not merge into one octal escape, and the size 3 keeps the text from ending at
    // the NUL.
    const IntCase cases[] = {
        {"plain", "30", 30},
        {"zero", "0", 0},
        {"leading zeros", "0007", 7},
        {"many leading zeros", "000000000000000000001", 1},
        {"leading blank", " 30", 30},
        {"several leading blanks", "    30", 30},
        {"trailing blank", "30 ", std::nullopt},
        {"blank inside", "3 0", std::nullopt},
        {"leading tab", "\t30", std::nullopt},
        {"plus sign", "+7", 7},
        {"minus sign", "-7", -7},
        {"blank before sign", "  -7", -7},
        {"blank after sign", "- 7", std::nullopt},
        {"two signs", "--7", std::nullopt},
        {"sign alone", "-", std::nullopt},
        {"plus alone", "+", std::nullopt},
        {"empty", "", std::nullopt},
        {"blank only", " ", std::nullopt},
        {"largest", "2147483647", 2147483647},
        {"one past largest", "2147483648", std::nullopt},
        {"plus one past largest", "+2147483648", std::nullopt},
        {"smallest", "-2147483648", -2147483647 - 1},
        {"one past smallest", "-2147483649", std::nullopt},
        {"far too large", "99999999999999999999", std::nullopt},
        {"letter after digits", "1a", std::nullopt},
        {"decimal point", "1.5", std::nullopt},
        {"decimal comma", "1,5", std::nullopt},
        {"field separator", "30;x", std::nullopt},
        {"dollar hex", "$FF", 255},
        {"lower-case hex digits", "$ff", 255},
        {"x hex", "x1f", 31},
        {"X hex", "X1F", 31},
        {"0x hex", "0x10", 16},
        {"0X hex", "0X10", 16},
        {"hex with blanks before", "  $10", 16},
        {"hex all bits is minus one", "$FFFFFFFF", -1},
        {"hex top bit", "$80000000", -2147483647 - 1},
        {"hex leading zeros", "$000000000001", 1},
        {"hex too wide", "$100000000", std::nullopt},
        {"negative hex", "-$FF", -255},
        {"negative hex minus one", "-$FFFFFFFF", 1},
        {"positive hex", "+0x10", 16},
        {"dollar without digits", "$", std::nullopt},
        {"0x without digits", "0x", std::nullopt},
        {"x without digits", "x", std::nullopt},
        {"hex digit in decimal", "1F", std::nullopt},
        {"non-hex letter in hex", "$FG", std::nullopt},
        {"sign after hex prefix", "$-1", std::nullopt},
        {"two hex prefixes", "0x$1", std::nullopt},
        {"trailing blank after hex", "$FF ", std::nullopt},
        {"hex prefix after a zero", "00x1", std::nullopt},
        {"8-bit byte", "3\xB0", std::nullopt},
        {"NUL byte inside", QByteArray("3\0" "0", 3), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects 12345, so finding it afterwards proves that a failed parse wrote
        // nothing.
        int out = 12345;
        const bool ok = ParseInt32(c.text, out);
        EXPECT_EQ(ok, c.value.has_value());
        EXPECT_EQ(out, c.value.value_or(12345)) << "a failed parse must leave the output alone";
    }
}

TEST(StrToInt, ReturnsTheNumberOfAValidText)
{
    EXPECT_EQ(StrToInt("161"), 161);
    // $A1 is 10 * 16 + 1 = 161, read after a leading blank.
    EXPECT_EQ(StrToInt(" $A1"), 161);
}

TEST(StrToInt, ThrowsAnErrorNamingTheText)
{
    // The byte F5 is ő in windows-1250, so the message must decode the text with that code page.
    // The text %1 looks like a QString::arg placeholder and must still come out unchanged.
    const struct {
        const char* name;
        QByteArray text;
        QString message;
    } cases[] = {
        {"word", "abc", QStringLiteral("'abc' is not a valid integer value")},
        {"empty", "", QStringLiteral("'' is not a valid integer value")},
        {"trailing blank", "161 ", QStringLiteral("'161 ' is not a valid integer value")},
        {"windows-1250 text", "p\xF5rt", QStringLiteral("'pőrt' is not a valid integer value")},
        {"percent sign", "%1", QStringLiteral("'%1' is not a valid integer value")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            StrToInt(c.text);
            // Reached only when StrToInt returns; the failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error thrown";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}
