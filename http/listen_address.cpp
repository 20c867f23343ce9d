/*
 * Turns an option's ADDRESS:PORT text into an address to bind, writes such an address back as
 * text, and words the advice for a bind that failed. Parsing splits the text, checks the port
 * before the host, and stops at the first fault with a result whose error is set, so a caller must
 * test ok() before it uses address and port. Each failure message begins with the address in the
 * same written form.
 */
#include "http/listen_address.h"

namespace {

// The result starts fresh, so a refused text leaves port at 0 and the address unset, even when one
// half of the text was good.
ListenAddress Refused(const QString& option, const QString& text, const QString& why)
{
    ListenAddress result;
    result.error = QStringLiteral("Hibás %1 érték: \"%2\": %3. Várt alak: CÍM:PORT vagy :PORT, "
                                  "például 127.0.0.1:9464 vagy :9464.")
                       .arg(option, text, why);
    return result;
}

}  // namespace

ListenAddress ParseListenAddress(const QString& text, const QString& option)
{
    // The last colon, because an IPv6 address has colons of its own: "[::1]:9464" splits into
    // "[::1]" and "9464".
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return Refused(option, text, QStringLiteral("hiányzik a port"));

    const QString portText = text.mid(colon + 1);
    // Five digits at most keep toUInt() from overflowing: "99999" still converts and then fails
    // the range check. Signs and spaces fail the digit test below, and an empty port ends as 0,
    // which is refused too.
    bool digitsOnly = !portText.isEmpty() && portText.size() <= 5;
    for (const QChar c : portText)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const uint port = digitsOnly ? portText.toUInt() : 0;
    if (port < 1 || port > 65535)
        return Refused(option, text, QStringLiteral("a port 1 és 65535 közötti egész szám legyen"));

    QString host = text.left(colon);
    ListenAddress result;
    result.port = static_cast<quint16>(port);
    if (host.isEmpty()) {
        result.address = QHostAddress(QHostAddress::LocalHost);
        return result;
    }
    // Brackets are required because "::1:9464" could be an address and a port or one longer
    // address.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return Refused(option, text, QStringLiteral("az IPv6 címet szögletes zárójelbe kell tenni"));
    // QHostAddress also takes a scope suffix and other loose forms; only the
    // plain dotted or colon forms are meant here.
    if (!result.address.setAddress(host) || !result.address.scopeId().isEmpty())
        return Refused(option, text, QStringLiteral("a cím nem IPv4 vagy IPv6 cím"));
    return result;
}

QString ListenAddressText(const ListenAddress& where)
{
    const QString host = where.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + where.address.toString() + QLatin1Char(']')
                             : where.address.toString();
    return host + QLatin1Char(':') + QString::number(where.port);
}

QString ListenFailureDetail(const ListenAddress& where, QAbstractSocket::SocketError error)
{
    const QString address = ListenAddressText(where);
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        // The suggested port is the next one: with 9464 taken it is 9465. After 65535 there is no
        // next port, so 9464 is offered.
        return QStringLiteral("%1: a címen már figyel egy másik program.\nTeendő: adjon meg egy másik portot "
                              "(például --metrics :%2), vagy állítsa le azt a programot (ss -ltnp mutatja, "
                              "melyik az).")
            .arg(address)
            .arg(where.port == 65535 ? 9464 : where.port + 1);
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("%1: ez a cím nem ennek a gépnek a címe.\nTeendő: adja meg a gép egyik saját "
                              "címét, a 0.0.0.0-t (minden IPv4-felület) vagy csak a portot (:PORT, a "
                              "127.0.0.1-en).")
            .arg(address);
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("%1: 1024 alatti porton csak rendszergazda figyelhet.\nTeendő: válasszon 1024 "
                              "feletti portot, például --metrics :9464.")
            .arg(address);
    default:
        return QStringLiteral("%1: a címen nem lehet figyelni.\nTeendő: válasszon másik címet vagy portot.")
            .arg(address);
    }
}
