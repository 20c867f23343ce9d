/*
 * Turns notification settings into channels that can send, and makes single delivery attempts by
 * mail or webhook through libcurl. SetUpChannels comes first: it reads the secrets and leaves out
 * a channel whose secret cannot be used, adding a problem to tell instead. Deliver then runs one
 * blocking transfer per call; its callbacks share one Transfer, which feeds the upload, collects
 * what the server says and carries the abort flag. Outcome turns curl's result and those collected
 * texts into delivered, worth another try, or failed for good. Nothing is repeated here: a retry
 * is a new call of Deliver.
 */
#include "alarm/notification_channel.h"

#include "core/secret_file.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace {

// A host with a colon in it is an IPv6 address and needs brackets to keep the port apart: "::1"
// with 587 gives "[::1]:587".
QString HostPort(const QString& host, int port)
{
    return host.contains(u':') ? QStringLiteral("[%1]:%2").arg(host).arg(port) : QStringLiteral("%1:%2").arg(host).arg(port);
}

// curl's global set-up must be finished before a handle is used. call_once makes a second thread
// that arrives during the first call wait for it.
void InitialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// HasRecipients and Deliver both ask this, so they agree on who gets a notice. An address on both
// lists is mailed once, whatever its case: to = a@x and criticalTo = A@X, b@x give a@x, b@x for a
// critical text and a@x alone otherwise.
QStringList Recipients(const NotificationChannel& channel, const NotificationText& text)
{
    QStringList to = channel.mail.to;
    if (text.critical) {
        for (const QString& address : channel.mail.criticalTo) {
            if (!to.contains(address, Qt::CaseInsensitive))
                to << address;
        }
    }
    return to;
}

// What the transfer saw: the server's last reply line (SMTP), the body's
// start (HTTP), and the time-out and abort it was given.
struct Transfer {
    // Must stay unchanged until the transfer ends: curl reads a webhook's body straight from this
    // buffer.
    QByteArray upload;
    // Where ReadUpload goes on; a webhook's body does not pass through it, so there it stays 0.
    qsizetype uploaded = 0;
    QByteArray lastReply;
    QByteArray answer;
    // May be null, and then the transfer cannot be ended early. Otherwise the flag belongs to the
    // caller and must outlive the call.
    const std::atomic_bool* abort = nullptr;
};

// curl calls this again and again, and a return of 0 means the end. An upload of 1000 bytes with
// room for 400 goes out as 400, 400, 200 and then 0.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* data)
{
    auto* transfer = static_cast<Transfer*>(data);
    const size_t room = size * count;
    const size_t left = size_t(transfer->upload.size() - transfer->uploaded);
    const size_t taken = left < room ? left : room;
    std::memcpy(buffer, transfer->upload.constData() + transfer->uploaded, taken);
    transfer->uploaded += qsizetype(taken);
    return taken;
}

// Keeps the first 300 bytes but reports the whole block as taken, since a smaller number would
// make curl fail the transfer. With 250 bytes kept, a block of 100 adds 50 and still returns 100.
size_t KeepAnswer(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->answer.size() < 300)
        transfer->answer += QByteArray(data, qsizetype(size * count)).left(300 - transfer->answer.size());
    return size * count;
}

// The server's lines, kept so a failure can say what the server answered.
// Only what came in: what is sent holds the password.
int KeepReplies(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    if (type == CURLINFO_HEADER_IN) {
        QByteArray line(data, qsizetype(size));
        // The line end goes first, so that a line of nothing else, like the one closing HTTP
        // headers, counts as empty and does not replace the last real reply.
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            static_cast<Transfer*>(user)->lastReply = line.left(300);
    }
    return 0;
}

// A return other than 0 makes curl stop with CURLE_ABORTED_BY_CALLBACK, which Outcome reports as
// transient.
int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* transfer = static_cast<Transfer*>(user);
    return transfer->abort && transfer->abort->load() ? 1 : 0;
}

// Makes a server's bytes fit on one line of a message: runs of white space become one space, then
// the control characters that are left become spaces too.
QString Printable(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes).simplified();
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return text;
}

DeliveryOutcome Outcome(CURLcode code, long response, bool mail, const QString& server, const Transfer& transfer,
                        const char* error, int timeoutMs)
{
    // Starts as neither delivered nor transient, so a branch below that sets only the cause
    // reports a failure that another attempt would not mend.
    DeliveryOutcome outcome;
    const QString detail = Printable(QByteArray(error));
    const QString reply = Printable(transfer.lastReply);
    // An HTTP error status is still CURLE_OK to curl here, so the status decides: 204 is
    // delivered, 503 and 429 are transient, 404 or an unfollowed 302 is final.
    if (code == CURLE_OK && !mail) {
        if (response >= 200 && response < 300) {
            outcome.delivered = true;
            return outcome;
        }
        outcome.transient = response == 429 || response >= 500;
        outcome.cause = QStringLiteral("a(z) %1 ezt válaszolta: HTTP %2 %3").arg(server).arg(response).arg(Printable(transfer.answer));
        outcome.cause = outcome.cause.trimmed();
        return outcome;
    }
    // For mail curl itself turns a refusing reply into an error code, so CURLE_OK is enough.
    if (code == CURLE_OK) {
        outcome.delivered = true;
        return outcome;
    }
    switch (code) {
    case CURLE_COULDNT_CONNECT:
        outcome.transient = true;
        outcome.cause = QStringLiteral("a(z) %1 nem fogadta a kapcsolatot (%2)").arg(server, detail);
        return outcome;
    case CURLE_OPERATION_TIMEDOUT:
        outcome.transient = true;
        outcome.cause = QStringLiteral("a(z) %1 nem válaszolt %2 másodperc alatt").arg(server).arg(timeoutMs / 1000.0);
        return outcome;
    case CURLE_COULDNT_RESOLVE_HOST:
        outcome.transient = true;
        outcome.cause = QStringLiteral("a(z) %1 neve nem oldható fel").arg(server);
        return outcome;
    case CURLE_PEER_FAILED_VERIFICATION:
        outcome.cause = QStringLiteral("a(z) %1 tanúsítványa nem ellenőrizhető (%2); saját CA esetén adja meg a "
                                       "ca_fajl sorban").arg(server, detail);
        return outcome;
    case CURLE_SSL_CACERT_BADFILE:
        outcome.cause = QStringLiteral("a CA-fájl nem használható (%1)").arg(detail);
        return outcome;
    // Shows the server's own reply instead of curl's text, as it may say why the login was
    // refused.
    case CURLE_LOGIN_DENIED:
        outcome.cause = QStringLiteral("a(z) %1 nem fogadta el a felhasználónevet vagy a jelszót: %2").arg(server, reply);
        return outcome;
    case CURLE_USE_SSL_FAILED:
        outcome.cause = QStringLiteral("a(z) %1 nem ad STARTTLS-t (titkositas = tls vagy nincs?)").arg(server);
        return outcome;
    case CURLE_ABORTED_BY_CALLBACK:
        outcome.transient = true;
        outcome.cause = QStringLiteral("a program leállt küldés közben");
        return outcome;
    default:
        break;
    }
    // Reached only by codes without a case above. SMTP's 4xx replies are temporary and 5xx final:
    // 450 is tried again, 550 is not.
    if (mail && response >= 400) {
        outcome.transient = response < 500;
        outcome.cause = QStringLiteral("a(z) %1 ezt válaszolta: %2").arg(server, reply.isEmpty() ? QString::number(response) : reply);
        return outcome;
    }
    // A connection that broke or a server that said nothing: worth another try.
    outcome.transient = code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING ||
                        code == CURLE_SSL_CONNECT_ERROR;
    outcome.cause = QStringLiteral("a(z) %1: %2").arg(server, detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail);
    // Left out for a webhook, where the last line kept is just some response header.
    if (!reply.isEmpty() && mail)
        outcome.cause += QStringLiteral(" (a kiszolgáló utolsó válasza: %1)").arg(reply);
    return outcome;
}

} // namespace

// To be asked before Deliver, which does not check for an empty recipient list itself.
bool HasRecipients(const NotificationChannel& channel, const NotificationText& text)
{
    return channel.kind == NotificationChannel::Kind::Webhook || !Recipients(channel, text).isEmpty();
}

// The two channels are set up independently: a fault in one is put among the problems and the
// other can still send.
ChannelSetup SetUpChannels(const NotificationSettings& settings, const PathBytes& folder)
{
    ChannelSetup setup;
    const auto secretProblem = [&setup](const QString& channel, const SecretReading& reading, const QString& key) {
        setup.problems.push_back(
            {QStringLiteral("A(z) %1 értesítés titka (%2) nem olvasható, ez a csatorna nem küld.").arg(channel, key),
             QStringLiteral("%1: %2.\nTeendő: %3").arg(reading.where, reading.cause, reading.remedy)});
    };
    if (settings.mail) {
        NotificationChannel channel;
        channel.kind = NotificationChannel::Kind::Mail;
        channel.name = QStringLiteral("email");
        channel.mail = *settings.mail;
        channel.server = HostPort(channel.mail.server, channel.mail.port);
        bool ok = true;
        // Without a user there is no login, so the password file is not even looked at.
        if (!channel.mail.user.isEmpty()) {
            const SecretReading reading = ReadSecret(channel.mail.passwordFile, folder);
            if (reading.value)
                channel.password = *reading.value;
            else {
                secretProblem(QStringLiteral("e-mail"), reading, QStringLiteral("jelszo_fajl"));
                ok = false;
            }
        }
        // Resolved here with the folder, because curl would look for a relative name from the
        // process's current directory.
        if (!channel.mail.caFile.isEmpty())
            channel.mail.caFile = SecretPath(channel.mail.caFile, folder).display();
        if (ok)
            setup.channels.push_back(std::move(channel));
    }
    if (settings.webhook) {
        NotificationChannel channel;
        channel.kind = NotificationChannel::Kind::Webhook;
        channel.name = QStringLiteral("webhook");
        channel.webhook = *settings.webhook;
        const SecretReading reading = ReadSecret(channel.webhook.urlFile, folder);
        if (!channel.webhook.caFile.isEmpty())
            channel.webhook.caFile = SecretPath(channel.webhook.caFile, folder).display();
        if (!reading.value) {
            secretProblem(QStringLiteral("webhook"), reading, QStringLiteral("url_fajl"));
        } else {
            // The trim drops the line end a text file usually closes with; strict mode refuses a
            // malformed address instead of mending it.
            const QUrl url = QUrl::fromEncoded(reading.value->trimmed(), QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
                // The address itself is the secret: only its file is named.
                setup.problems.push_back(
                    {QStringLiteral("A webhook címe nem http:// vagy https:// kezdetű cím, ez a csatorna nem küld."),
                     QStringLiteral("%1: a fájl első sora a webhook teljes címe legyen.\nTeendő: javítsa a fájlt.").arg(reading.where)});
            } else {
                channel.url = reading.value->trimmed();
                channel.server = HostPort(url.host(), url.port(scheme == QLatin1String("https") ? 443 : 80));
                setup.channels.push_back(std::move(channel));
            }
        }
    }
    return setup;
}

DeliveryOutcome Deliver(const NotificationChannel& channel, const NotificationText& text, int timeoutMs,
                        const std::atomic_bool* abort)
{
    InitialiseCurl();
    CURL* curl = curl_easy_init();
    // No handle means nothing was sent, so this counts as transient.
    if (!curl)
        return {false, true, QStringLiteral("a libcurl nem indítható")};
    // curl keeps pointers to this object, the error buffer and the list, so all three must last
    // until curl_easy_perform has returned.
    Transfer transfer;
    transfer.abort = abort;
    // Starts empty, so that Outcome can fall back on curl's general text when curl writes no
    // detail.
    char error[CURL_ERROR_SIZE] = {};
    curl_slist* list = nullptr;
    const bool mail = channel.kind == NotificationChannel::Kind::Mail;
    QByteArray url;
    QByteArray from;
    QByteArray caFile;
    QByteArray user;
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    // Keeps curl from using signals for its time-outs, which does not go with running on a thread
    // beside others.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // This limits the whole attempt, connecting included; the next line limits connecting alone.
    // To curl a 0 here would mean no limit.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    // curl calls Progress only with this switched off; otherwise a set abort flag would go
    // unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, KeepReplies);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);   // only for KeepReplies: nothing is printed
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate carries the name of the host, not merely that it is valid.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const QString ca = mail ? channel.mail.caFile : channel.webhook.caFile;
    // The file replaces curl's default CA file and does not add to it.
    if (!ca.isEmpty()) {
        caFile = QFile::encodeName(ca);
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    }
    if (mail) {
        const bool tls = channel.mail.security == MailSecurity::Tls;
        QString host = channel.mail.server;
        if (host.contains(u':'))
            host = u'[' + host + u']';
        // smtps speaks TLS from the first byte, while smtp starts in plain text and may then be
        // raised by STARTTLS.
        url = QStringLiteral("%1://%2:%3").arg(tls ? QStringLiteral("smtps") : QStringLiteral("smtp"), host).arg(channel.mail.port).toUtf8();
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        // With CURLUSESSL_ALL a server that offers no STARTTLS fails the attempt before login or
        // message is sent, instead of getting them unencrypted.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, channel.mail.security == MailSecurity::None ? long(CURLUSESSL_NONE) : long(CURLUSESSL_ALL));
        if (!channel.mail.user.isEmpty()) {
            user = channel.mail.user.toUtf8();
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, channel.password.constData());
        }
        from = "<" + channel.mail.from.toUtf8() + ">";
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
        // One list serves both the envelope and MailMessage, so the two cannot differ.
        const QStringList to = Recipients(channel, text);
        for (const QString& address : to)
            list = curl_slist_append(list, ("<" + address.toUtf8() + ">").constData());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, list);
        const QDateTime now = QDateTime::currentDateTime();
        // Built before its size is given to curl below. The time and the UUID are new on each
        // call, so a repeated attempt does not reuse them.
        transfer.upload = MailMessage(channel.mail, to, text, now,
                                      QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@dravon5-checker");
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(transfer.upload.size()));
    } else {
        const WebhookRequest request = WebhookRequestFor(channel.webhook.form, channel.url, text);
        url = request.url;
        transfer.upload = request.body;
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect ends the attempt as a failure, so the body goes to no host but the configured
        // one.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        list = curl_slist_append(list, ("Content-Type: " + request.contentType).constData());
        // An empty Expect removes the header curl may add to a larger POST, and with it the wait
        // for the server's go-ahead.
        list = curl_slist_append(list, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        // curl does not copy this body but reads it from transfer.upload; the size below spares it
        // from looking for a closing zero byte.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, transfer.upload.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(transfer.upload.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepAnswer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "dravon5-checker");
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    const CURLcode code = curl_easy_perform(curl);
    long response = 0;
    // Stays 0 when no reply came at all.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    // Not before the transfer is over: curl reads the recipients or headers from this list while
    // it runs.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return Outcome(code, response, mail, channel.server, transfer, error, timeoutMs);
}
