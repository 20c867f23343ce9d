#include "polling/port_text.h"

#include "app/app_error.h"
#include "app/text_encoding.h"

#include <cstdint>
#include <optional>

namespace {

// A stand-in for the program's shared integer parser, following the same
// rules: leading blanks, an optional sign, then decimal digits within 32
// bits or a hexadecimal number after "$", "x", "X", "0x" or "0X" taken as a
// 32-bit pattern; nothing may follow, not even a blank.
std::optional<std::int32_t> ParseInt32(const QByteArray& text)
{
    qsizetype i = 0;
    const qsizetype end = text.size();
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
    if (i == end)
        return std::nullopt;

    std::uint64_t magnitude = 0;
    for (; i < end; ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
        if (magnitude > limit)
            return std::nullopt;
    }
    std::uint32_t pattern = static_cast<std::uint32_t>(magnitude);
    if (negative)
        pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
}

}  // namespace

int PortFromText(const Text& portText)
{
    const std::optional<std::int32_t> value = ParseInt32(portText);
    if (!value)
        throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(DisplayText(portText)));
    return *value;
}
