#pragma once

#include "core/path_bytes.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// How the mail server is spoken to: STARTTLS on a plain connection (587),
// TLS from the first byte (465), or no encryption at all (a relay on the
// same network that offers none).
enum class MailSecurity { StartTls, Tls, None };

// The body a webhook receives: the program's own JSON (the fields of the
// alarm program's environment), or the shape of a chat tool's incoming
// webhook, so a room gets a readable message.
enum class WebhookForm { Json, Slack, Teams, Ntfy };

// "[email]" of "beallitasok.ini". The password is never here: only where
// it is kept (a file, or a systemd credential's name).
struct MailChannelSettings {
    QString server;                  // "kiszolgalo"
    int port = 587;                  // "port"; by "titkositas" when not given
    MailSecurity security = MailSecurity::StartTls;
    QString user;                    // "felhasznalo"; empty: no AUTH
    QString passwordFile;            // "jelszo_fajl"
    QString from;                    // "felado"
    QStringList to;                  // "cimzettek"
    QStringList criticalTo;          // "cimzettek_kritikus": critical alarms and failures only
    QString caFile;                  // "ca_fajl": empty for the system's CAs

    bool operator==(const MailChannelSettings&) const = default;
};

// "[webhook]" of "beallitasok.ini". The URL is a secret (it carries the
// token of the chat room), so only where it is kept is named here.
struct WebhookChannelSettings {
    QString urlFile;                 // "url_fajl"
    WebhookForm form = WebhookForm::Json;   // "forma"
    QString caFile;                  // "ca_fajl"

    bool operator==(const WebhookChannelSettings&) const = default;
};

// "[ertesites]": how long one attempt may take and the waits before the
// further attempts after a failure that may pass.
struct NotificationTiming {
    std::optional<int> attemptTimeoutMs;              // "idokorlat_mp", seconds
    std::optional<std::vector<int>> retryDelaysMs;    // "ujraprobalas_mp", seconds, comma-separated

    bool operator==(const NotificationTiming&) const = default;
};

struct NotificationSettings {
    std::optional<MailChannelSettings> mail;
    std::optional<WebhookChannelSettings> webhook;
    NotificationTiming timing;
    // A line that could not be taken, or a channel missing what it needs:
    // each a sentence naming the section, the line or key and what to do. A
    // channel with such a fault is off.
    QStringList problems;

    bool operator==(const NotificationSettings&) const = default;
};

// The two sections from the contents of "beallitasok.ini" (other sections
// are not looked at). A section that is not there leaves its channel off.
NotificationSettings ParseNotificationSettings(const QByteArray& contents);
// The same from the working folder's file; a missing file: no channels.
NotificationSettings ReadNotificationSettings(const PathBytes& folder);

// The sections written back: the contents with "[email]" and "[webhook]"
// replaced by these (a channel that is off: its section removed), every
// other line kept as it was.
QByteArray WithNotificationSettings(const QByteArray& contents, const NotificationSettings& settings);

QString WebhookFormName(WebhookForm form);
QString MailSecurityName(MailSecurity security);
