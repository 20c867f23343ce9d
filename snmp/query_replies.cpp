/*
 * Judges what a request to a device came to and builds the QueryReply for it. Before sending,
 * ReadLiteralHost settles a host text that needs no lookup, either as an address or as a failure.
 * Afterwards ReadAnswer decodes a datagram, checks that it concerns the object asked for and
 * converts its value. The remaining functions fill in failure replies, nearly all through
 * ErrorReply, with a message, a cause and a remedy. Nothing here keeps state or touches a socket,
 * so channels can share it.
 */
#include "snmp/query_replies.h"
#include "snmp/bytes_view.h"

#include "core/app_error.h"
#include "core/text_encoding.h"
#include "snmp/decimal_text.h"
#include "snmp/snmp_message.h"

#include <QLocale>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

const QString HostRemedy = QStringLiteral("Írja a sor első mezőjébe az eszköz IPv4-címét (például 192.168.1.20) "
                                          "vagy egy feloldható gépnevet, majd indítsa újra a programot.");

// The code is not an errno value that strerror could describe, so the description is passed along
// with it.
QueryReply HostNotFound(QString cause, QString remedy = HostRemedy)
{
    return ErrorReply(SocketErrorText(HostNotFoundCode, QStringLiteral("Host not found.")), std::move(cause),
                      std::move(remedy));
}

// Digits and dots alone are an address, never a name: no top-level domain
// is all digits. Such a text that is no address ("127.0.0.300") is refused
// at once instead of being asked of a name server.
bool LooksNumeric(const Text& host)
{
    // The loop below would let an empty text through as numeric.
    if (host.isEmpty())
        return false;
    for (const char c : host)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}

bool SameOid(const std::string& name, const QByteArray& asked)
{
    // One leading dot in the identifier asked for is ignored, so ".1.3.6" matches a binding named
    // "1.3.6". The rest must be equal in full; a longer identifier with the same beginning is
    // another object.
    const std::string_view wanted = BytesView(asked).starts_with('.') ? BytesView(asked).substr(1) : BytesView(asked);
    return std::string_view(name) == wanted;
}

} // namespace

QueryReply ErrorReply(QString message, QString cause, QString remedy)
{
    QueryReply reply;
    reply.error = std::move(message);
    reply.cause = std::move(cause);
    reply.remedy = std::move(remedy);
    return reply;
}

// Cut after 40 characters, and a control character (a line break a device
// sent, say) shown as a blank, so the detail keeps its lines.
QString QuotedDetail(const Text& text)
{
    QString shown = DisplayText(text);
    if (shown.size() > 40)
        shown = shown.left(40) + QStringLiteral("…");
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

QString SocketErrorText(int code, const QString& description)
{
    return QStringLiteral("Socket Error # %1\n%2").arg(code).arg(description);
}

QString SocketErrorText(int error)
{
    // Takes an errno value. Its description comes from the C library in the local 8-bit encoding,
    // hence the conversion.
    return SocketErrorText(error, QString::fromLocal8Bit(std::strerror(error)));
}

QueryReply socketFailure(int error, const Text& host, int port)
{
    return ErrorReply(SocketErrorText(error),
                      QStringLiteral("hálózati hiba a(z) %1:%2 felé: %3")
                          .arg(DisplayText(host))
                          .arg(port)
                          .arg(QString::fromLocal8Bit(std::strerror(error))),
                      QStringLiteral("Ellenőrizze a gép hálózati kapcsolatát, az eszköz címét és a tűzfalat."));
}

QueryReply BadPortReply(int port)
{
    // No system call is behind this failure; EINVAL only supplies the number and description for
    // the usual socket error text.
    return ErrorReply(SocketErrorText(EINVAL), QStringLiteral("a port (%1) nincs 1 és 65535 között").arg(port),
                      QStringLiteral("Írja a sor harmadik mezőjébe az eszköz UDP-portját (általában 161), "
                                     "majd indítsa újra a programot."));
}

QueryReply BadOidReply(const QByteArray& oid)
{
    // Cause and remedy stay empty, so the message alone has to name the identifier.
    return ErrorReply(QStringLiteral("'%1' is not a valid object identifier").arg(DisplayText(oid)));
}

QueryReply UnresolvedHostReply(const Text& host)
{
    return HostNotFound(QStringLiteral("a gép neve (%1) nem oldható fel IPv4-címre").arg(QuotedDetail(host)),
                        HostRemedy + QStringLiteral(" A névfeloldást a getent ahostsv4 NÉV parancs mutatja."));
}

LiteralHost ReadLiteralHost(const Text& host)
{
    LiteralHost literal;
    if (host.isEmpty()) {
        literal.failure = HostNotFound(QStringLiteral("a gép (az első mező) üres"));
        return literal;
    }
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) {
        // INADDR_LOOPBACK is already in host byte order, unlike the results of inet_pton and
        // inet_aton, which go through ntohl. No name server or hosts file is consulted for this
        // name.
        literal.address = INADDR_LOOPBACK;
        return literal;
    }
    in_addr numeric{};
    // inet_pton stops at the first NUL, so without the check a text with further bytes behind a
    // NUL would pass as the address in front of it.
    if (!host.contains('\0') && ::inet_pton(AF_INET, host.constData(), &numeric) == 1) {
        literal.address = ntohl(numeric.s_addr);
        return literal;
    }
    if (LooksNumeric(host)) {
        // The older forms a resolver takes as they stand ("127.1") are
        // addresses too.
        in_addr legacy{};
        if (::inet_aton(host.constData(), &legacy) != 0) {
            literal.address = ntohl(legacy.s_addr);
            return literal;
        }
        literal.failure = HostNotFound(QStringLiteral("a cím (%1) nem érvényes IPv4-cím: négy, 0 és 255 közötti "
                                                      "szám kell, ponttal elválasztva")
                                           .arg(QuotedDetail(host)));
    }
    // A name reaches this point with both fields unset, which tells the caller to look it up.
    return literal;
}

std::optional<QueryReply> ReadAnswer(std::span<const std::uint8_t> datagram, const QByteArray& oid, QueryKind kind)
{
    SnmpReply reply;
    // Nothing, as opposed to an empty reply, means the datagram is no answer: DeviceChannel then
    // goes on waiting until its time-out.
    if (datagram.empty() || !DecodeReply(datagram, reply).ok())
        return std::nullopt;
    bool answers = false;
    for (const SnmpBinding& binding : reply.bindings)
        answers = answers || SameOid(binding.name, oid);
    if (!answers)
        return std::nullopt;

    Text value;
    // A reply with an error status still answers the question. It leaves the value empty, so the
    // request ends at once with an empty reply, the same one DeviceChannel gives for silence.
    if (reply.errorStatus == 0) {
        for (const SnmpBinding& binding : reply.bindings)
            value = QByteArray(binding.value.data(), static_cast<qsizetype>(binding.value.size()));
    }
    std::optional<double> number;
    // An empty value skips the conversion; ReadTenths would throw on it and turn a missing reading
    // into an error message.
    if (kind == QueryKind::Tenths && !value.isEmpty()) {
        try {
            // The system locale decides both which separator is accepted and which is shown: "235"
            // becomes the number 23.5 and, with a decimal comma, the text "23,5".
            TenthsReading reading = ReadTenths(value, QLocale::system());
            value = std::move(reading.text);
            number = reading.value;
        } catch (const AppError& error) {
            // ReadTenths throws before value is replaced, so the detail quotes what the device
            // sent.
            return ErrorReply(error.message(),
                              QStringLiteral("az eszköz a(z) %1 mérésre nem számot küldött (%2)")
                                  .arg(DisplayText(oid), QuotedDetail(value)),
                              QStringLiteral("Ellenőrizze, hogy a sor gépe és portja valóban egy Dravon5 "
                                             "hőmérőé-e, és hogy az eszköz jól működik-e."));
        }
    }
    QueryReply answer;
    // The number is only ever set together with a value, and stays unset for kinds other than
    // Tenths.
    if (!value.isEmpty()) {
        answer.value = std::move(value);
        answer.number = number;
    }
    return answer;
}
