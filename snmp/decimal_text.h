#pragma once

#include "core/text.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>

// A decimal number as users write it: blanks around it, an optional sign,
// digits with an optional decimal separator (the locale's) and fraction, and
// an optional exponent ("e" or "E", an optional sign, digits). Group
// separators are not numbers here. Nothing when the text is anything else or
// out of the range of a double.
std::optional<double> ParseDecimalText(QStringView text, const QLocale& locale);

// The general number format: at most 15 significant digits, fixed notation
// while the decimal exponent lies in [-5, 14] and "1.5E-7" style outside it,
// no trailing zeros and no bare separator, "0" for zero of either sign.
QString FormatGeneral(double value, const QLocale& locale);

// A reading sent in tenths as the value it stands for, e.g. "235" -> 23.5,
// shown as "23,5" in a locale with a decimal comma. Throws AppError when the
// reply is not a number.
struct TenthsReading {
    Text text;
    double value = 0;
};
TenthsReading ReadTenths(const Text& reply, const QLocale& locale);
inline Text TenthsToText(const Text& reply, const QLocale& locale)
{
    return ReadTenths(reply, locale).text;
}
