/*
 * Reads the notification sections of an INI file into settings and writes them back into such a
 * file. Parsing takes two passes: the lines are first gathered by section, then each section is
 * judged as a whole, so keys may come in any order and a section may be split up. A mail or
 * webhook section with a faulty key or value is left unset entirely, with the reasons among the
 * problems, while a bad timing line switches no channel off. ReadNotificationSettings parses the
 * file in a folder; WithNotificationSettings only returns new contents and leaves the saving to
 * its caller.
 */
#include "alarm/notification_settings.h"

#include "config/ini_line.h"
#include "core/regular_file.h"
#include "core/text_encoding.h"

#include <QList>


namespace {

// Empty parts are dropped, so "a@x, , b@x," gives a@x and b@x. Whether a part is an address is for
// the caller to check.
QStringList Addresses(const QString& text)
{
    QStringList addresses;
    for (const QString& part : text.split(u',')) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            addresses << address;
    }
    return addresses;
}

// An address goes into the envelope and a header as it is: one that could
// carry a line break or angle brackets is refused, not mended.
bool IsPlainAddress(const QString& address)
{
    // Exactly one @, with something on both sides: "a@b" passes; "a@", "@b", "a@b@c" and an empty
    // text do not.
    if (address.count(u'@') != 1 || address.startsWith(u'@') || address.endsWith(u'@'))
        return false;
    for (const QChar c : address) {
        // Everything up to 0x20 covers the space, the tab and both line break characters. The
        // comma matters for the sender, which is not split into a list first.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == u'<' || c == u'>' || c == u',' || c == u'"')
            return false;
    }
    return true;
}

// One "key = value" line of a known section, held back until the whole file has been read. The key
// is in lower case, the value as written but trimmed.
struct Line {
    // Counted from 1 over the whole file, as the messages give it.
    int number = 0;
    QString key;
    QString value;
};

// Expects a line that starts with '['. What follows the closing bracket is ignored, and "[ Email
// ]" is the same section as "[email]".
QString SectionName(const QString& line)
{
    return line.mid(1, line.indexOf(u']') - 1).trimmed().toLower();
}

} // namespace

// The words must be those the parser takes for "forma". A form without a case here would be
// written as json.
QString WebhookFormName(WebhookForm form)
{
    switch (form) {
    case WebhookForm::Slack:
        return QStringLiteral("slack");
    case WebhookForm::Teams:
        return QStringLiteral("teams");
    case WebhookForm::Ntfy:
        return QStringLiteral("ntfy");
    case WebhookForm::Json:
        break;
    }
    return QStringLiteral("json");
}

// Must match the words the parser takes for "titkositas"; a value without a case here would be
// written as starttls.
QString MailSecurityName(MailSecurity security)
{
    switch (security) {
    case MailSecurity::Tls:
        return QStringLiteral("tls");
    case MailSecurity::None:
        return QStringLiteral("nincs");
    case MailSecurity::StartTls:
        break;
    }
    return QStringLiteral("starttls");
}

// Does not fail as a whole: a fault becomes a text in problems, and the result holds whatever was
// usable.
NotificationSettings ParseNotificationSettings(const QByteArray& contents)
{
    NotificationSettings settings;
    std::vector<Line> mailLines;
    std::vector<Line> webhookLines;
    std::vector<Line> timingLines;
    // An "[email]" with no keys under it leaves mailLines empty just as a missing section does.
    // The flag tells them apart, so the empty one is reported for its missing keys.
    bool mailSeen = false;
    bool webhookSeen = false;
    // Null outside the sections handled here; lines there are passed over without a word, as the
    // file has other sections too.
    std::vector<Line>* section = nullptr;
    const QList<QByteArray> lines = contents.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const std::optional<QString> meaningful = IniLine(lines[index], index == 0);
        if (!meaningful)
            continue;
        const QString& line = *meaningful;
        if (line.startsWith(u'[')) {
            const QString name = SectionName(line);
            // A section that comes a second time points at the same list, so its lines join the
            // earlier ones.
            section = name == QLatin1String("email")      ? &mailLines
                      : name == QLatin1String("webhook")  ? &webhookLines
                      : name == QLatin1String("ertesites") ? &timingLines
                                                          : nullptr;
            mailSeen = mailSeen || section == &mailLines;
            webhookSeen = webhookSeen || section == &webhookLines;
            continue;
        }
        if (!section)
            continue;
        // Only the first '=' divides, so a value may hold more of them: "ca_fajl = /a=b" gives
        // "/a=b".
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            // Reported only: by itself such a line does not switch its channel off.
            settings.problems << QStringLiteral("A beallitasok.ini %1. sora nem „név = érték” alakú; a sort kihagyja.")
                                     .arg(index + 1);
            continue;
        }
        section->push_back({int(index + 1), line.left(equals).trimmed().toLower(), line.mid(equals + 1).trimmed()});
    }

    // Seconds with a decimal point or comma, as milliseconds.
    const auto seconds = [](const QString& text, double low, double high) -> std::optional<int> {
        bool ok = false;
        // A comma counts as a decimal point: "2,5" gives 2500.
        const double value = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
        if (!ok || value < low || value > high)
            return std::nullopt;
        // Adding 0.5 before the cut rounds to the nearest millisecond: 0,0507 gives 50.7, then
        // 51.2, then 51.
        return int(value * 1000 + 0.5);
    };
    for (const Line& line : timingLines) {
        if (line.key == QLatin1String("idokorlat_mp")) {
            // A value out of range is not clamped: the setting is left empty and the problem told.
            settings.timing.attemptTimeoutMs = seconds(line.value, 0.1, 300);
            if (!settings.timing.attemptTimeoutMs)
                settings.problems << QStringLiteral("A beallitasok.ini [ertesites] részének %1. sora (idokorlat_mp): "
                                                    "0,1 és 300 másodperc között lehet; az alapérték (20) "
                                                    "érvényes.")
                                         .arg(line.number);
        } else if (line.key == QLatin1String("ujraprobalas_mp")) {
            std::vector<int> delays;
            bool ok = true;
            // Semicolons divide the list because a comma may be a decimal one: "0,5; 10" gives 500
            // and 10000. An empty value is accepted and gives an empty list.
            for (const QString& part : line.value.split(u';', Qt::SkipEmptyParts)) {
                const std::optional<int> delay = seconds(part, 0.05, 3600);
                // One bad part refuses the whole line, so a shortened list of waits is never taken
                // over.
                ok = ok && delay;
                if (delay)
                    delays.push_back(*delay);
            }
            if (ok && delays.size() <= 10)
                settings.timing.retryDelaysMs = delays;
            else
                settings.problems << QStringLiteral("A beallitasok.ini [ertesites] részének %1. sora (ujraprobalas_mp): "
                                                    "legfeljebb 10 várakozás másodpercben, pontosvesszővel "
                                                    "elválasztva (pl. 10; 30; 60); az alapértékek érvényesek.")
                                         .arg(line.number);
        } else {
            // Unlike in the other two sections, an unknown name here has no effect beyond the
            // message.
            settings.problems << QStringLiteral("A beallitasok.ini [ertesites] részének %1. sora (%2): ismeretlen név.")
                                     .arg(line.number)
                                     .arg(line.key);
        }
    }

    if (mailSeen) {
        MailChannelSettings mail;
        bool ok = true;
        bool portGiven = false;
        // Marks the section as faulty but lets the loop go on, so one reading tells all the
        // faults. ok never turns true again, so a later good line for the same key does not make
        // up for a bad one.
        const auto bad = [&](const Line& line, const QString& why) {
            settings.problems << QStringLiteral("A beallitasok.ini [email] részének %1. sora (%2): %3")
                                     .arg(line.number)
                                     .arg(line.key, why);
            ok = false;
        };
        for (const Line& line : mailLines) {
            if (line.key == QLatin1String("kiszolgalo")) {
                mail.server = line.value;
                if (mail.server.contains(u'/') || mail.server.contains(u' '))
                    bad(line, QStringLiteral("a kiszolgáló neve vagy címe kell, séma és útvonal nélkül."));
            } else if (line.key == QLatin1String("port")) {
                bool number = false;
                mail.port = line.value.toInt(&number);
                // Set for a bad number too, but then the section is already refused and its port
                // is not used.
                portGiven = true;
                if (!number || mail.port < 1 || mail.port > 65535)
                    bad(line, QStringLiteral("a port 1 és 65535 közötti szám."));
            } else if (line.key == QLatin1String("titkositas")) {
                const QString value = line.value.toLower();
                if (value == QLatin1String("starttls"))
                    mail.security = MailSecurity::StartTls;
                else if (value == QLatin1String("tls"))
                    mail.security = MailSecurity::Tls;
                else if (value == QLatin1String("nincs"))
                    mail.security = MailSecurity::None;
                else
                    bad(line, QStringLiteral("starttls, tls vagy nincs lehet."));
            } else if (line.key == QLatin1String("felhasznalo")) {
                mail.user = line.value;
            } else if (line.key == QLatin1String("jelszo_fajl")) {
                mail.passwordFile = line.value;
            } else if (line.key == QLatin1String("felado")) {
                mail.from = line.value;
                if (!IsPlainAddress(mail.from))
                    bad(line, QStringLiteral("egy e-mail-cím kell (név@tartomány)."));
            } else if (line.key == QLatin1String("cimzettek") || line.key == QLatin1String("cimzettek_kritikus")) {
                // Each bad address gets its own message, and one is enough to refuse the section:
                // "a@x, b" reports b and keeps the mail channel off.
                const QStringList addresses = Addresses(line.value);
                for (const QString& address : addresses) {
                    if (!IsPlainAddress(address))
                        bad(line, QStringLiteral("nem e-mail-cím: %1").arg(address));
                }
                (line.key == QLatin1String("cimzettek") ? mail.to : mail.criticalTo) = addresses;
            } else if (line.key == QLatin1String("ca_fajl")) {
                mail.caFile = line.value;
            } else {
                // An unknown name refuses the section, because a misspelt "titkositas", for one,
                // would otherwise leave the default in force unnoticed.
                bad(line, QStringLiteral("ismeretlen név."));
            }
        }
        // Decided after the loop, since "titkositas" may stand below the other keys: 465 for tls,
        // 25 for none, 587 for starttls.
        if (!portGiven)
            mail.port = mail.security == MailSecurity::Tls ? 465 : mail.security == MailSecurity::None ? 25 : 587;
        QStringList missing;
        if (mail.server.isEmpty())
            missing << QStringLiteral("kiszolgalo");
        if (mail.from.isEmpty())
            missing << QStringLiteral("felado");
        // Either list will do; with only the critical one, warnings have no recipient.
        if (mail.to.isEmpty() && mail.criticalTo.isEmpty())
            missing << QStringLiteral("cimzettek");
        // A user needs a password file, but a password file without a user is no fault.
        if (!mail.user.isEmpty() && mail.passwordFile.isEmpty())
            missing << QStringLiteral("jelszo_fajl");
        // All the missing keys go into a single message, such as "kiszolgalo, felado".
        if (!missing.isEmpty()) {
            settings.problems << QStringLiteral("A beallitasok.ini [email] részéből hiányzik: %1.")
                                     .arg(missing.join(QStringLiteral(", ")));
            ok = false;
        }
        // The only place the mail settings are handed over, so whoever finds them set has settings
        // that passed every check above.
        if (ok)
            settings.mail = mail;
        else
            settings.problems << QStringLiteral("Az e-mail-értesítés ki van kapcsolva, amíg a beallitasok.ini "
                                                "[email] része hibás.");
    }

    if (webhookSeen) {
        // Same pattern as for mail: faults are gathered first, and the settings are handed over
        // only when there were none.
        WebhookChannelSettings webhook;
        bool ok = true;
        for (const Line& line : webhookLines) {
            if (line.key == QLatin1String("url_fajl")) {
                webhook.urlFile = line.value;
            } else if (line.key == QLatin1String("forma")) {
                const QString value = line.value.toLower();
                if (value == QLatin1String("json"))
                    webhook.form = WebhookForm::Json;
                else if (value == QLatin1String("slack"))
                    webhook.form = WebhookForm::Slack;
                else if (value == QLatin1String("teams"))
                    webhook.form = WebhookForm::Teams;
                else if (value == QLatin1String("ntfy"))
                    webhook.form = WebhookForm::Ntfy;
                else {
                    settings.problems << QStringLiteral("A beallitasok.ini [webhook] részének %1. sora (forma): "
                                                        "json, slack, teams vagy ntfy lehet.")
                                             .arg(line.number);
                    ok = false;
                }
            } else if (line.key == QLatin1String("ca_fajl")) {
                webhook.caFile = line.value;
            } else if (line.key == QLatin1String("url")) {
                // The address of a chat room is its password: it is kept
                // in a file of its own, never among the settings.
                settings.problems << QStringLiteral("A beallitasok.ini [webhook] részének %1. sora: a webhook címe "
                                                    "titok, ezért nem ide kerül, hanem egy csak a program által "
                                                    "olvasható fájlba, amelyet az url_fajl nevez meg.")
                                         .arg(line.number);
                // Refused even when a proper url_fajl is given as well. The message names the line
                // but does not repeat the address.
                ok = false;
            } else {
                settings.problems << QStringLiteral("A beallitasok.ini [webhook] részének %1. sora (%2): ismeretlen "
                                                    "név.")
                                         .arg(line.number)
                                         .arg(line.key);
                ok = false;
            }
        }
        // Looked at after the loop, so an url_fajl line with no value counts as missing too.
        if (webhook.urlFile.isEmpty()) {
            settings.problems << QStringLiteral("A beallitasok.ini [webhook] részéből hiányzik: url_fajl.");
            ok = false;
        }
        if (ok)
            settings.webhook = webhook;
        else
            settings.problems << QStringLiteral("A webhook-értesítés ki van kapcsolva, amíg a beallitasok.ini "
                                                "[webhook] része hibás.");
    }
    return settings;
}

NotificationSettings ReadNotificationSettings(const PathBytes& folder)
{
    // A settings file is a few lines; anything past 64 KiB is not one. A
    // file that cannot be read is told by the reader of its other sections
    // ([adatbazis]); the channels are then simply not set up.
    const FileReading reading = ReadRegularFile(folder.join("beallitasok.ini"), 64 * 1024);
    // The problems are empty as well, so to the caller this looks like a file without these
    // sections.
    if (reading.fault)
        return {};
    return ParseNotificationSettings(reading.bytes);
}

// Drops the old [email] and [webhook] sections, comments inside them included, and puts the new
// ones at the end. A channel not set in settings thus disappears from the file. The timing
// settings are not written: an [ertesites] section stays as it stands in contents.
QByteArray WithNotificationSettings(const QByteArray& contents, const NotificationSettings& settings)
{
    QByteArray kept;
    bool skipping = false;
    for (const QByteArray& raw : contents.split('\n')) {
        // The decoded text serves only to recognise section headers; the raw bytes are what is
        // copied, so kept lines do not change.
        const QString line = DisplayText(raw).trimmed();
        if (line.startsWith(u'[')) {
            const QString name = SectionName(line);
            // Decided anew at each header, so the first other section after a dropped one is kept
            // again.
            skipping = name == QLatin1String("email") || name == QLatin1String("webhook");
        }
        if (!skipping)
            kept += raw + '\n';
    }
    // Splitting text that ends in a line break leaves an empty last piece, which adds one break
    // too many: "a\n" becomes "a\n\n" and is cut back here. Empty contents become a lone break and
    // then nothing.
    while (kept.endsWith("\n\n") || kept == "\n")
        kept.chop(1);
    QByteArray added;
    const auto put = [&added](const char* key, const QString& value) {
        // A value is one line: a line break in it would be a key of its own.
        QString single = value;
        single.replace(u'\r', u' ').replace(u'\n', u' ');
        added += QByteArray(key) + " = " + single.toUtf8() + '\n';
    };
    if (const std::optional<MailChannelSettings>& mail = settings.mail) {
        added += "\n[email]\n";
        put("kiszolgalo", mail->server);
        put("port", QString::number(mail->port));
        put("titkositas", MailSecurityName(mail->security));
        // Keys without a value are left out, apart from those the section needs.
        if (!mail->user.isEmpty())
            put("felhasznalo", mail->user);
        if (!mail->passwordFile.isEmpty())
            put("jelszo_fajl", mail->passwordFile);
        put("felado", mail->from);
        // Written even when empty: the parser accepts that as long as "cimzettek_kritikus" names
        // somebody.
        put("cimzettek", mail->to.join(QStringLiteral(", ")));
        if (!mail->criticalTo.isEmpty())
            put("cimzettek_kritikus", mail->criticalTo.join(QStringLiteral(", ")));
        if (!mail->caFile.isEmpty())
            put("ca_fajl", mail->caFile);
    }
    if (const std::optional<WebhookChannelSettings>& webhook = settings.webhook) {
        added += "\n[webhook]\n";
        // Only the name of the file goes in here; the address itself stays out of the settings.
        put("url_fajl", webhook->urlFile);
        put("forma", WebhookFormName(webhook->form));
        if (!webhook->caFile.isEmpty())
            put("ca_fajl", webhook->caFile);
    }
    // The blank line before a section is for parting it from what was kept; at the very start of
    // the file it is taken off.
    if (kept.isEmpty() && added.startsWith('\n'))
        added.remove(0, 1);
    return kept + added;
}
