/*
 * Checks how a device's reply in tenths becomes the text shown to the user, and the parsing and
 * formatting steps beneath it. TenthsToText is run over whole replies, good and bad, in two
 * locales; ParseDecimalText and FormatGeneral are then tested alone at their edges. The locales
 * are fixed constants, so the results don't depend on the settings of the machine.
 */
#include "snmp/decimal_text.h"

#include "core/app_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const QLocale Hungarian(QLocale::Hungarian, QLocale::Hungary);
const QLocale English(QLocale::English, QLocale::UnitedStates);

} // namespace

TEST(TenthsText, ReadingsInBothSeparators)
{
    struct Row {
        const char* reply;
        const char* hungarian;
        const char* english;
    };
    // A null text means the reply is not checked in that locale, as where its separator is the
    // other one. The value is a tenth of the reply, rounded to 15 significant digits without
    // trailing zeros: 240 gives 24. More than 15 integer digits bring the exponent form, so
    // 12345678901234567 ends in E15, while 1234567890123456 still fits and is rounded up to
    // 123456789012346.
    const Row rows[] = {
        {"235", "23,5", "23.5"},
        {"240", "24", "24"},
        {"-52", "-5,2", "-5.2"},
        {"0", "0", "0"},
        {"-0", "0", "0"},
        {"+7", "0,7", "0.7"},
        {"1", "0,1", "0.1"},
        {" 12 ", "1,2", "1.2"},
        {"1e3", "100", "100"},
        {"1E3", "100", "100"},
        {"25e-1", "0,25", "0.25"},
        {"1e+2", "10", "10"},
        {"007", "0,7", "0.7"},
        {"3", "0,3", "0.3"},
        {"0.0001", nullptr, "0.00001"},   // smallest magnitude in fixed notation
        {"0,0001", "0,00001", nullptr},
        {"0.00001", nullptr, "1E-6"},
        {"1e-6", "1E-7", "1E-7"},
        {"15e-7", "1,5E-7", "1.5E-7"},
        {"9999999999999990", "999999999999999", "999999999999999"},   // 15 integer digits
        {"1e16", "1E15", "1E15"},
        {"1e21", "1E20", "1E20"},
        {"-123456789e10", "-1,23456789E17", "-1.23456789E17"},
        {"12345678901234567", "1,23456789012346E15", "1.23456789012346E15"},   // rounded to 15 digits
        {"1234567890123456", "123456789012346", "123456789012346"},
        {"2", "0,2", "0.2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        if (row.hungarian) {
            EXPECT_EQ(TenthsToText(row.reply, Hungarian), QByteArray(row.hungarian));
        }
        if (row.english) {
            EXPECT_EQ(TenthsToText(row.reply, English), QByteArray(row.english));
        }
    }
}

TEST(TenthsText, NotANumberNamesTheReply)
{
    struct Row {
        QByteArray reply;
        // Refers to one of the constants above, which outlive the table.
        const QLocale& locale;
        const char* shown;
    };
    // The message shows the reply as decoded text: C2 A0 is read as UTF-8 and gives one no-break
    // space, while a lone B0, not valid UTF-8, still comes out as the degree sign. The literal
    // before 234 is split, or the escape would take in those digits.
    const Row rows[] = {
        {"abc", English, "abc"},
        {"23.5", Hungarian, "23.5"},          // the other separator
        {"23,5", English, "23,5"},
        {"1,234.5", English, "1,234.5"},      // group separators are not taken
        {"1 234", Hungarian, "1 234"},
        {"1\xC2\xA0" "234", Hungarian, "1\u00A0234"},
        {"  ", English, "  "},
        {"-", English, "-"},
        {"+-1", English, "+-1"},
        {".", English, "."},
        {"1e", English, "1e"},
        {"1e+", English, "1e+"},
        {"e5", English, "e5"},
        {"12\t", English, "12\t"},
        {"0x10", English, "0x10"},
        {"inf", English, "inf"},
        {"nan", English, "nan"},
        {"1e999", English, "1e999"},
        {"5 C\xB0", English, "5 C°"},          // Windows-1250 degree sign
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply.toStdString());
        try {
            TenthsToText(row.reply, row.locale);
            // Without this a reply that is wrongly accepted would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("'%1' is not a valid floating point value").arg(
                                           QString::fromUtf8(row.shown)));
        }
    }
}

TEST(DecimalText, SeparatorMayStandAtEitherEnd)
{
    struct Row {
        const char* text;
        double value;
    };
    // Spaces around the number are skipped, and the exponent may be written with either case of e.
    const Row rows[] = {{"5.", 5.0}, {".5", 0.5}, {"-.5", -0.5}, {"1.5e1", 15.0}, {"  -2.25E-1  ", -0.225}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto value = ParseDecimalText(QString::fromLatin1(row.text), English);
        // Asserted before the value is read, since dereferencing an empty optional is undefined.
        ASSERT_TRUE(value.has_value());
        EXPECT_DOUBLE_EQ(*value, row.value);
    }
}

TEST(DecimalText, GeneralFormatEdges)
{
    struct Row {
        double value;
        const char* text;
    };
    // The choice between the two notations follows the rounding: 999999999999999.5 has 15 integer
    // digits but rounds to 1000000000000000, which has 16 and so becomes 1E15. Negative zero loses
    // its sign. The largest and smallest doubles show that the exponent may take three digits.
    const Row rows[] = {
        {-0.0, "0"},
        {0.1 + 0.2, "0.3"},                          // 15 digits hide the binary residue
        {1.0 / 3.0, "0.333333333333333"},
        {12345.678901234567, "12345.6789012346"},
        {999999999999999.5, "1E15"},                 // rounding carries into a 16th digit
        {0.00001, "0.00001"},
        {0.0000099999999999999995, "0.00001"},
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {-1e100, "-1E100"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(FormatGeneral(row.value, English), QString::fromLatin1(row.text));
    }
}
