#include "core/hungarian_number.h"

namespace {

// The suffix of the number's last spoken word: the last non-zero place
// decides ("16100": ...száz -> "-as"; "161": ...egy -> "-es").
const char* SuffixOf(quint64 number)
{
    if (number == 0)
        return "-s";   // nulla
    if (number % 1'000'000 == 0)
        return "-s";   // millió, milliárd
    if (number % 1000 == 0)
        return "-es";  // ezer
    const quint64 below = number % 1000;
    if (below % 100 == 0)
        return "-as";  // száz
    if (below % 10 == 0) {
        // tíz, húsz, harminc, negyven, ötven, hatvan, hetven, nyolcvan, kilencven
        static const char* const tens[] = {"", "-es", "-as", "-as", "-es", "-es", "-as", "-es", "-as", "-es"};
        return tens[(below / 10) % 10];
    }
    // egy, kettő, három, négy, öt, hat, hét, nyolc, kilenc
    static const char* const units[] = {"", "-es", "-es", "-as", "-es", "-ös", "-os", "-es", "-as", "-es"};
    return units[below % 10];
}

} // namespace

QString WithAdjectiveSuffix(quint64 number)
{
    return QString::number(number) + QString::fromUtf8(SuffixOf(number));
}

QString ArticleFor(quint64 number)
{
    // Spoken from the highest place: a leading 5 is always "öt..."; a
    // leading 1 is "egy" alone and "ezer" at the thousands, but "tíz",
    // "száz", "tízezer", "százezer" elsewhere.
    const QString digits = QString::number(number);
    const QChar first = digits.front();
    if (first == u'5')
        return QStringLiteral("az");
    if (first == u'1' && digits.size() % 3 == 1)
        return QStringLiteral("az");
    return QStringLiteral("a");
}
