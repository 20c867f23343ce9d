/*
 * Turns configuration text into a 32-bit integer. ParseInt32 goes through the text once, taking
 * blanks, sign, prefix and digits in that order, and StrToInt wraps it for callers that want an
 * exception.
 */
#include "config/str_to_int.h"

#include "core/app_error.h"
#include "core/text_encoding.h"

#include <cstdint>

namespace {

int DigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool ParseInt32(const Text& text, int& out)
{
    const qsizetype end = text.size();
    qsizetype i = 0;
    while (i < end && text[i] == ' ')
        ++i;

    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < end && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < end && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // A sign or prefix with no digits after it, such as "-" or "0x", ends here, as does an empty
    // text.
    if (i == end)
        return false;

    // A hexadecimal number is a bit pattern and may use all 32 bits; a
    // decimal one must fit the signed range, which reaches one further on
    // the negative side.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    std::uint64_t magnitude = 0;
    for (; i < end; ++i) {
        const int digit = DigitValue(text[i], hex);
        if (digit < 0)
            return false;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Checked after every digit, so the 64-bit magnitude cannot overflow however long the text
        // is.
        if (magnitude > limit)
            return false;
    }

    std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
    // Unsigned subtraction wraps, so "-5" becomes 0xFFFFFFFB, read as -5, and "-2147483648" works
    // without overflowing a signed int.
    if (negative)
        pattern = 0u - pattern;
    out = static_cast<std::int32_t>(pattern);
    return true;
}

int StrToInt(const Text& text)
{
    int value = 0;
    if (!ParseInt32(text, value))
        throw AppError(QStringLiteral("'") + DisplayText(text) + QStringLiteral("' is not a valid integer value"));
    return value;
}
