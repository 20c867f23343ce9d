/*
 * Builds what a notification says and the bytes that carry it. AlarmNotification and
 * TestNotification fill a NotificationText; MailMessage then turns one into a complete mail, and
 * WebhookRequestFor into a JSON request in one of four forms. SingleLine and BodySafe stand
 * between device or user texts and these formats, so a stray control character cannot start a
 * header or add a line where one is expected. Nothing is sent from here.
 */
#include "alarm/notification_text.h"

#include "alarm/alarm_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcessEnvironment>
#include <QUrl>

#include <algorithm>

namespace {

// A name made only of blanks or control characters counts as none: a lone tab becomes a blank, is
// trimmed away and leaves the plain tag. The name "A1" gives "[Dravon5 A1]".
QString Tag(const NotificationOrigin& origin)
{
    const QString name = SingleLine(origin.instanceName).trimmed();
    return name.isEmpty() ? QStringLiteral("[Dravon5]") : QStringLiteral("[Dravon5 %1]").arg(name);
}

// Any level other than the three tested, "ok" included, reads "rendben". A new level therefore
// needs its own case here, or readers are told that things are in order.
QString ShownLevel(const QString& level)
{
    if (level == QLatin1String("critical"))
        return QStringLiteral("kritikus");
    if (level == QLatin1String("warning"))
        return QStringLiteral("figyelmeztetés");
    if (level == QLatin1String("test"))
        return QStringLiteral("próba");
    return QStringLiteral("rendben");
}

QString Footer(const NotificationText& text, const QDateTime& at, const NotificationOrigin& origin)
{
    // The text opens with two line breaks, so the callers add none of their own before the footer.
    QString footer = QStringLiteral("\n\nSzint: %1\nIdő: %2\n").arg(ShownLevel(text.level),
                                                                     at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // The same cleaning and blank test as in Tag, so the subject and the footer agree on whether
    // there is a name to show.
    const QString name = SingleLine(origin.instanceName).trimmed();
    if (!name.isEmpty())
        footer += QStringLiteral("Figyelő: %1\n").arg(name);
    // The blank after the two dashes belongs to the usual signature separator; without it mail
    // programs do not recognise the line as one.
    footer += QStringLiteral("-- \nDravon5 checker\n");
    return footer;
}

} // namespace

QString SingleLine(const QString& text)
{
    // Characters are replaced one for one, so the length stays the same and a CRLF turns into two
    // blanks.
    QString line = text;
    for (QChar& c : line) {
        const char16_t u = c.unicode();
        // C0, DEL, C1 and the Unicode line and paragraph separators.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return line;
}

QString BodySafe(const QString& text)
{
    QString body = text;
    for (QChar& c : body) {
        const char16_t u = c.unicode();
        // A carriage return is replaced as well, so "a\r\nb" becomes "a \nb". MailMessage relies
        // on this: it can turn each "\n" into CRLF without ever doubling a "\r".
        if (u != u'\n' && (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)))
            c = u' ';
    }
    return body;
}

NotificationText AlarmNotification(const AlarmChange& change, const NotificationOrigin& origin)
{
    NotificationText text;
    text.level = levelName(change.severity);
    text.critical = change.severity == AlarmSeverity::Critical;
    // AlarmLine is already one line; SingleLine takes what else a device
    // could have put in its name (a tab, an escape, a separator).
    const QString line = SingleLine(AlarmLine(change));
    text.subject = Tag(origin) + u' ' + line;
    // Each part is flattened by itself, so the alarm takes exactly two lines ahead of the footer,
    // whatever a device put into its texts. A change without a valid time is shown with the
    // current one.
    text.body = SingleLine(AlarmSummary(change)) + u'\n' + SingleLine(AlarmBody(change)) +
                Footer(text, change.at.isValid() ? change.at : QDateTime::currentDateTime(), origin);
    // Starts out empty, so the fields come only from what AddAlarmEnvironment puts in and nothing
    // of this process's own environment can reach a webhook.
    QProcessEnvironment environment;
    AddAlarmEnvironment(environment, change);
    for (const char* name : {"EVENT", "LEVEL", "STATE", "REMINDER", "DEVICE", "HOST", "NAME", "SENSOR", "SENSOR_NAME",
                             "KIND", "VALUE", "LOW", "HIGH", "WARNING_LOW", "WARNING_HIGH", "TIME"}) {
        // DRAVON5_SENSOR_NAME becomes the field "sensor_name". A variable that was not set still
        // gives a field, with an empty value, so a receiver finds the same names in each alarm.
        text.fields.emplace_back(QString::fromLatin1(name).toLower(),
                                 BodySafe(environment.value(QStringLiteral("DRAVON5_") + QLatin1String(name))));
    }
    // Only where the user gave them, so a device without them is told as
    // it always was.
    if (!change.localName.isEmpty())
        text.fields.emplace_back(QStringLiteral("local_name"), SingleLine(change.localName));
    if (!change.place.isEmpty())
        text.fields.emplace_back(QStringLiteral("place"), SingleLine(change.place));
    if (!origin.instanceName.isEmpty())
        text.fields.emplace_back(QStringLiteral("instance"), SingleLine(origin.instanceName));
    return text;
}

NotificationText TestNotification(const QDateTime& at, const NotificationOrigin& origin)
{
    NotificationText text;
    text.level = QStringLiteral("test");
    text.critical = true;   // the critical recipients are to be checked too
    text.subject = Tag(origin) + QStringLiteral(" Próbaértesítés – ha ezt olvassa, az értesítés működik");
    text.body = QStringLiteral("Próbaértesítés a Dravon5 checkertől.\n"
                               "Ha ezt olvassa, a riasztások ezen az úton is megérkeznek.") +
                Footer(text, at, origin);
    // Only the event, the level and the time are given: a receiver of the JSON form must not
    // expect the device and sensor fields in a test.
    text.fields = {{QStringLiteral("event"), QStringLiteral("test")},
                   {QStringLiteral("level"), QStringLiteral("test")},
                   {QStringLiteral("time"), at.toString(Qt::ISODate)}};
    if (!origin.instanceName.isEmpty())
        text.fields.emplace_back(QStringLiteral("instance"), SingleLine(origin.instanceName));
    return text;
}

QByteArray EncodedHeader(const QString& text)
{
    const QString line = SingleLine(text);
    const bool plain = std::all_of(line.begin(), line.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
    // Plain text is returned without folding, so it is only taken while it fits on one header
    // line. Longer ASCII goes through the encoding below, which folds it.
    if (plain && line.size() <= 900)
        return line.toLatin1();
    // 39 bytes are 52 base64 characters: a word of 64, which leaves a line
    // of "Subject: " and one word under 78 characters. Words end between
    // characters.
    QByteArray encoded;
    QByteArray chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // A line break followed by a blank continues the header. Readers drop this space between
        // two encoded words, so the text joins up again without a gap.
        if (!encoded.isEmpty())
            encoded += "\r\n ";
        encoded += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        // A character outside the basic plane takes two QChars. Both must be converted together,
        // because half a pair has no valid UTF-8 form.
        const qsizetype length = line[i].isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const QByteArray character = line.mid(i, length).toUtf8();
        i += length - 1;
        // Checked before the character is added, so a word never passes 39 bytes. With 38 bytes
        // collected, a two-byte "é" would make 40: the word is closed and "é" starts the next one.
        if (chunk.size() + character.size() > 39)
            flush();
        chunk += character;
    }
    // The last word is rarely full, so the loop leaves it in the chunk; without this call the end
    // of the text would be lost.
    flush();
    return encoded;
}

QByteArray MailMessage(const MailChannelSettings& settings, const QStringList& to, const NotificationText& text,
                       const QDateTime& at, const QByteArray& messageId)
{
    QByteArray message;
    const auto header = [&message](const char* name, const QByteArray& value) {
        message += QByteArray(name) + ": " + value + "\r\n";
    };
    header("From", SingleLine(settings.from).toLatin1());
    // The cleaning runs over the joined list, so a line break inside one address cannot open
    // another header.
    header("To", SingleLine(to.join(QStringLiteral(", "))).toLatin1());
    header("Subject", EncodedHeader(text.subject));
    header("Date", at.toString(Qt::RFC2822Date).toLatin1());
    header("Message-ID", "<" + messageId + ">");
    header("MIME-Version", "1.0");
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", "base64");
    header("Auto-Submitted", "auto-generated");
    header("X-Dravon5-Level", text.level.toLatin1());
    // The empty line ends the headers; a header added after it would be read as body.
    message += "\r\n";
    QByteArray body = BodySafe(text.body).toUtf8();
    body.replace("\n", "\r\n");
    const QByteArray base64 = body.toBase64();
    // 76 characters is the longest base64 line MIME allows. A body of 150 bytes gives 200
    // characters, so lines of 76, 76 and 48. The base64 alphabet has no dot, so no body line can
    // look like the lone dot that ends the message in SMTP.
    for (qsizetype at76 = 0; at76 < base64.size(); at76 += 76)
        message += base64.mid(at76, 76) + "\r\n";
    return message;
}

WebhookRequest WebhookRequestFor(WebhookForm form, const QByteArray& url, const NotificationText& text)
{
    WebhookRequest request;
    request.url = url;
    request.contentType = "application/json";
    QJsonObject document;
    const QString body = BodySafe(text.body);
    switch (form) {
    case WebhookForm::Json:
        // The alarm program's fields, with the whole line as "text".
        document.insert(QStringLiteral("text"), text.subject);
        // Inserting an existing key replaces its value. The names set by the two notification
        // functions include neither "text" nor "message", and a new field must avoid both to keep
        // the subject and body intact.
        for (const auto& [name, value] : text.fields)
            document.insert(name, value);
        document.insert(QStringLiteral("message"), body);
        break;
    case WebhookForm::Slack:
        // Slack's (and Mattermost's, Rocket.Chat's) incoming webhook.
        document.insert(QStringLiteral("text"), QStringLiteral("*%1*\n%2").arg(text.subject, body));
        break;
    case WebhookForm::Teams: {
        // The connector card Teams' incoming webhook shows.
        document.insert(QStringLiteral("@type"), QStringLiteral("MessageCard"));
        document.insert(QStringLiteral("@context"), QStringLiteral("https://schema.org/extensions"));
        document.insert(QStringLiteral("summary"), text.subject);
        document.insert(QStringLiteral("title"), text.subject);
        QString shown = body;
        // Teams reads the text as Markdown, where a single line break is joined into the
        // paragraph; two blanks before it keep the lines apart. The copy is needed because replace
        // changes the string in place.
        document.insert(QStringLiteral("text"), shown.replace(QStringLiteral("\n"), QStringLiteral("  \n")));
        document.insert(QStringLiteral("themeColor"), text.level == QLatin1String("critical") ? QStringLiteral("D70000")
                                                      : text.level == QLatin1String("warning") ? QStringLiteral("E8A200")
                                                                                               : QStringLiteral("2E7D32"));
        break;
    }
    case WebhookForm::Ntfy: {
        // ntfy takes JSON at its root with the topic inside; the file names
        // the topic's own address (https://ntfy.sh/topic), as ntfy gives it.
        QUrl topicUrl(QString::fromUtf8(url));
        QString path = topicUrl.path();
        // Trailing slashes go first, or the topic after the last slash would be empty. For the
        // path "/ntfy/alarms/" the topic is "alarms" and the request goes to "/ntfy/".
        while (path.endsWith(u'/'))
            path.chop(1);
        const qsizetype slash = path.lastIndexOf(u'/');
        document.insert(QStringLiteral("topic"), path.mid(slash + 1));
        topicUrl.setPath(path.left(slash + 1).isEmpty() ? QStringLiteral("/") : path.left(slash + 1));
        request.url = topicUrl.toEncoded();
        document.insert(QStringLiteral("title"), text.subject);
        document.insert(QStringLiteral("message"), body);
        // On ntfy's scale of 1 to 5, 3 is the default, so an "ok" or a test arrives as an ordinary
        // message.
        document.insert(QStringLiteral("priority"), text.level == QLatin1String("critical") ? 5
                                                    : text.level == QLatin1String("warning") ? 4
                                                                                             : 3);
        // ntfy shows these short names as emoji in front of the title.
        document.insert(QStringLiteral("tags"), QJsonArray{text.level == QLatin1String("critical") ? QStringLiteral("rotating_light")
                                                           : text.level == QLatin1String("warning") ? QStringLiteral("warning")
                                                                                                    : QStringLiteral("white_check_mark")});
        break;
    }
    }
    // The JSON writer escapes quotes and line breaks, so the texts above need no escaping of their
    // own.
    request.body = QJsonDocument(document).toJson(QJsonDocument::Compact);
    return request;
}
