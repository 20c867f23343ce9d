/*
 * Turns a typed range into the list of IPv4 addresses to search, or into a Hungarian sentence
 * saying what is wrong with it. ParseAddressRange looks for a slash first, then for a dash, then
 * for a single address; each accepted form ends in Span, which checks the size and builds the
 * list. Addresses are 32-bit numbers in host order, while sizes are counted in 64 bits because the
 * whole address space does not fit in 32.
 */
#include "discovery/address_range.h"

#include <QStringList>

namespace {

QString Unreadable(const QString& text)
{
    return QStringLiteral("A címtartomány nem értelmezhető: „%1”. Adja meg CIDR-alakban (192.168.1.0/24), "
                          "kezdő- és zárócímmel (192.168.1.10-192.168.1.40 vagy 192.168.1.10-40), vagy egyetlen "
                          "címként.")
        .arg(text);
}

QString TooMany(quint64 count)
{
    return QStringLiteral("A címtartomány %1 címet fog át; egyszerre legfeljebb %2 cím kereshető. Adjon meg "
                          "kisebb tartományt (például /22 helyett /24-et).")
        .arg(count)
        .arg(MaxSearchAddresses);
}

// Takes one to three ASCII digits, so the value stays at 999 or below and cannot overflow before
// the limit is checked. Leading zeros are decimal: "010" is 10. The output may be changed even
// when the result is false.
bool ParseNumber(const QString& text, unsigned limit, unsigned& value)
{
    if (text.isEmpty() || text.size() > 3)
        return false;
    value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + unsigned(c.unicode() - '0');
    }
    return value <= limit;
}

// Needs first <= last, otherwise the unsigned count would wrap; both ends are included.
AddressRange Span(std::uint32_t first, std::uint32_t last)
{
    AddressRange range;
    const quint64 count = quint64(last) - quint64(first) + 1;
    if (count > quint64(MaxSearchAddresses)) {
        range.error = TooMany(count);
        return range;
    }
    range.addresses.reserve(std::size_t(count));
    for (quint64 address = first; address <= last; ++address)
        range.addresses.push_back(std::uint32_t(address));
    return range;
}

} // namespace

bool ParseIpv4(const QString& text, std::uint32_t& address)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    address = 0;
    for (const QString& part : parts) {
        unsigned octet = 0;
        if (!ParseNumber(part, 255, octet))
            return false;
        address = (address << 8) | octet;
    }
    return true;
}

QString Ipv4Text(std::uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

AddressRange ParseAddressRange(const QString& given)
{
    const QString text = given.trimmed();
    AddressRange failed;
    failed.error = Unreadable(text);

    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        std::uint32_t address = 0;
        unsigned prefix = 0;
        if (!ParseIpv4(text.left(slash).trimmed(), address) || !ParseNumber(text.mid(slash + 1).trimmed(), 32, prefix))
            return failed;
        // In 64 bits even /0, a shift by 32, is well defined. A /22 gives 1024 and just passes the
        // limit; a /21 gives 2048 and is refused.
        const quint64 size = quint64(1) << (32 - prefix);
        if (size > quint64(MaxSearchAddresses)) {
            failed.error = TooMany(size);
            return failed;
        }
        // The block that holds the address, whichever of its addresses was typed.
        const std::uint32_t first = std::uint32_t(quint64(address) & ~(size - 1));
        const std::uint32_t last = std::uint32_t(first + size - 1);
        if (prefix <= 30)
            return Span(first + 1, last - 1);
        return Span(first, last);
    }

    QString dashed = text;
    dashed.replace(QChar(0x2013), QLatin1Char('-'));
    const QStringList ends = dashed.split(QLatin1Char('-'));
    if (ends.size() == 1) {
        std::uint32_t address = 0;
        return ParseIpv4(text, address) ? Span(address, address) : failed;
    }
    if (ends.size() != 2)
        return failed;
    std::uint32_t first = 0;
    if (!ParseIpv4(ends[0].trimmed(), first))
        return failed;
    std::uint32_t last = 0;
    const QString to = ends[1].trimmed();
    unsigned octet = 0;
    if (ParseNumber(to, 255, octet))
        last = (first & 0xFFFFFF00u) | octet;
    else if (!ParseIpv4(to, last))
        return failed;
    // Keeps the order that Span relies on.
    if (last < first) {
        failed.error = QStringLiteral("A címtartomány zárócíme (%1) kisebb a kezdőcíménél (%2): írja a kisebb címet "
                                      "előre.")
                           .arg(Ipv4Text(last), Ipv4Text(first));
        return failed;
    }
    return Span(first, last);
}
