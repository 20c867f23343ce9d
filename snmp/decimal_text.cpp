/*
 * Converts between decimal text in a locale's notation and double, and scales device readings sent
 * in tenths. Parsing rewrites the input into a plain ASCII form for from_chars; formatting takes
 * the digits and exponent from to_chars and lays them out by hand. ReadTenths chains the two, so
 * the reply is read and the result shown with the same locale's separator.
 */
#include "snmp/decimal_text.h"

#include "core/app_error.h"
#include "core/text_encoding.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

// ASCII digits only. Digits of other scripts must not pass, because TakeDigits narrows each
// accepted character to a char.
bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Appends a run of ASCII digits starting at pos; returns how many there were.
qsizetype TakeDigits(QStringView text, qsizetype& pos, std::string& out)
{
    const qsizetype start = pos;
    while (pos < text.size() && IsDigit(text[pos]))
        out += static_cast<char>(text[pos++].unicode());
    return pos - start;
}

} // namespace

std::optional<double> ParseDecimalText(QStringView text, const QLocale& locale)
{
    const QString separator = locale.decimalPoint();
    qsizetype pos = 0;
    qsizetype end = text.size();
    while (pos < end && text[pos] == u' ')
        ++pos;
    while (end > pos && text[end - 1] == u' ')
        --end;
    // Only the tail is cut off; pos already stands past the leading blanks and stays a valid index
    // into the shortened view.
    text = text.first(end);

    // The number is rewritten in the one form from_chars reads, so neither the
    // user's separator nor the C library's locale matters to the conversion.
    std::string plain;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        // A plus is skipped without being copied, since from_chars does not accept one in front of
        // a number.
        if (text[pos] == u'-')
            plain += '-';
        ++pos;
    }
    qsizetype digits = TakeDigits(text, pos, plain);
    // The separator is a string, so it is matched and skipped by its full length. Digits may be
    // missing on one side of it: with a decimal comma ",5" and "5," both pass, while "," alone
    // fails the count below.
    if (!separator.isEmpty() && text.sliced(pos).startsWith(separator)) {
        pos += separator.size();
        plain += '.';
        digits += TakeDigits(text, pos, plain);
    }
    if (digits == 0)
        return std::nullopt;
    if (pos < text.size() && (text[pos] == u'e' || text[pos] == u'E')) {
        ++pos;
        plain += 'e';
        if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-'))
            plain += static_cast<char>(text[pos++].unicode());
        // An exponent mark needs at least one digit after it, so "5e" and "5e+" are refused
        // instead of being read as 5.
        if (TakeDigits(text, pos, plain) == 0)
            return std::nullopt;
    }
    // Anything left over, such as a unit, a second separator or an inner blank, refuses the whole
    // text.
    if (pos != text.size())
        return std::nullopt;

    double value = 0;
    const auto [last, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // A well-formed number can still fail here: 1e999 is out of range for a double.
    if (ec != std::errc() || last != plain.data() + plain.size())
        return std::nullopt;
    return value;
}

QString FormatGeneral(double value, const QLocale& locale)
{
    // Infinities and NaN are shown as "0" as well; the digit handling below needs a finite,
    // nonzero value.
    if (value == 0 || !std::isfinite(value))
        return QStringLiteral("0");

    // d.dddddddddddddde±x: fifteen significant digits, correctly rounded.
    char buffer[64];
    // The exponent is read after rounding, so a carry is already in it: 999999999999999.9 comes
    // out as 1.00000000000000e+15 and takes the exponent style. The sign is left out here and put
    // back when the output is started.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, 14);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.')
            digits += c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    int exponent = 0;
    std::string_view exponentText = text.substr(e + 1);
    // from_chars reads "-07" as -7 but would refuse "+01", so the plus has to go first.
    if (exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    const QString separator = locale.decimalPoint();
    QString out = value < 0 ? QStringLiteral("-") : QString();
    const auto latin = [](std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); };

    if (exponent >= -5 && exponent <= 14) {
        if (exponent < 0) {
            // 0.00001234 has digits 1234 and exponent -5, so four zeros go between the separator
            // and the digits.
            out += QStringLiteral("0") + separator + QString(-exponent - 1, u'0') + latin(digits);
        } else {
            const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
            // Digits that end before the units place are padded with zeros: 1500000 has digits 15
            // and exponent 6, so five are added. Otherwise the separator splits them: 23.5 has
            // digits 235 and exponent 1, giving 23 and 5.
            if (digits.size() <= integerDigits) {
                out += latin(digits) + QString(static_cast<qsizetype>(integerDigits - digits.size()), u'0');
            } else {
                out += latin(std::string_view(digits).substr(0, integerDigits)) + separator
                     + latin(std::string_view(digits).substr(integerDigits));
            }
        }
        return out;
    }

    out += latin(std::string_view(digits).substr(0, 1));
    if (digits.size() > 1)
        out += separator + latin(std::string_view(digits).substr(1));
    // The exponent is printed as an integer, which drops the plus and the padding zero of
    // to_chars: 1.5e-07 ends in E-7.
    out += QStringLiteral("E") + QString::number(exponent);
    return out;
}

TenthsReading ReadTenths(const Text& reply, const QLocale& locale)
{
    const QString shown = DisplayText(reply);
    const std::optional<double> value = ParseDecimalText(shown, locale);
    if (!value)
        throw AppError(QStringLiteral("'%1' is not a valid floating point value").arg(shown));
    // The returned number is the plain quotient; only the text goes through the rounding to 15
    // digits.
    const double reading = *value / 10.0;
    return {ToWindows1250(FormatGeneral(reading, locale)), reading};
}
