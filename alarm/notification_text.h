#pragma once

#include "alarm/alarm_change.h"
#include "alarm/notification_settings.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// What a notification says, whatever carries it.
struct NotificationText {
    QString subject;          // one line, with no control characters
    QString body;             // lines; device texts with no control characters but line breaks
    QString level;            // "critical", "warning", "ok", or "test"
    bool critical = false;    // also for "cimzettek_kritikus"
    // The alarm program's variables (DRAVON5_*) for the JSON form, by their
    // names in lower case without the prefix.
    std::vector<std::pair<QString, QString>> fields;
};

// Who sends, for a reader who gets mail from several monitors: the
// instance's name goes into the subject's tag ("[Dravon5 gépterem]") and
// the body's first line; empty: the plain tag.
struct NotificationOrigin {
    QString instanceName;
};

NotificationText AlarmNotification(const AlarmChange& change, const NotificationOrigin& origin = {});
NotificationText TestNotification(const QDateTime& at, const NotificationOrigin& origin = {});

// A text as one line of a header: line breaks, tabs and every other
// control character become blanks, so nothing in it can start a header of
// its own.
QString SingleLine(const QString& text);
// Body text: control characters other than the line break become blanks.
QString BodySafe(const QString& text);

// A header value as RFC 2047 encoded words (UTF-8, base64), each at most
// 75 characters, folded onto continuation lines; plain printable ASCII is
// left as it is.
QByteArray EncodedHeader(const QString& text);

// The whole message as it goes to the SMTP server: headers, a blank line and
// the UTF-8 body in base64, lines ending in CRLF.
QByteArray MailMessage(const MailChannelSettings& settings, const QStringList& to, const NotificationText& text,
                       const QDateTime& at, const QByteArray& messageId);

// The request a webhook of this form gets.
struct WebhookRequest {
    QByteArray url;
    QByteArray contentType;
    QByteArray body;
};
WebhookRequest WebhookRequestFor(WebhookForm form, const QByteArray& url, const NotificationText& text);
