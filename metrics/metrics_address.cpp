/*
 * Splits the text at its last colon and checks the port first, then the host. Whatever fails
 * leaves through one refusal that quotes the option and the text given, so a caller tells failure
 * by the error text.
 */
#include "metrics/metrics_address.h"

namespace {

MetricsAddress Refused(const QString& option, const QString& text, const QString& why)
{
    MetricsAddress result;
    result.error = QStringLiteral("Hibás %1 érték: \"%2\": %3. Várt alak: CÍM:PORT vagy :PORT, "
                                  "például 127.0.0.1:9464 vagy :9464.")
                       .arg(option, text, why);
    return result;
}

}  // namespace

MetricsAddress ParseMetricsAddress(const QString& text, const QString& option)
{
    // The last colon, so [::1]:9464 gives [::1] and 9464; a bare ::1 gives host ":" and port 1,
    // and is turned down below for its missing brackets.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return Refused(option, text, QStringLiteral("hiányzik a port"));

    const QString portText = text.mid(colon + 1);
    // toUInt alone would also take a plus sign or spaces. Text that is not one to five digits
    // becomes port 0, which the range check refuses.
    bool digitsOnly = !portText.isEmpty() && portText.size() <= 5;
    for (const QChar c : portText)
        digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const uint port = digitsOnly ? portText.toUInt() : 0;
    if (port < 1 || port > 65535)
        return Refused(option, text, QStringLiteral("a port 1 és 65535 közötti egész szám legyen"));

    QString host = text.left(colon);
    MetricsAddress result;
    result.port = static_cast<quint16>(port);
    if (host.isEmpty()) {
        // An address left out means this machine only, not every interface.
        result.address = QHostAddress(QHostAddress::LocalHost);
        return result;
    }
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
