/*
 * Answers the HTTP routes for open alarms and silences. AnswerAlarmApi matches the path, then the
 * method, and puts a command through RefusalOf before its handler reads anything from it. The
 * handler settles who acts, checks the input, calls the matching AlarmActions callback and turns
 * its result into JSON. No state is kept here, so each answer shows what the callbacks tell at
 * that moment. A callback that is not set counts as having nothing: lists come out empty and
 * commands answer 404.
 */
#include "web/alarm_api.h"

#include "alarm/alarm_id.h"
#include "alarm/alarm_text.h"
#include "web/status_json.h"
#include "web/web_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Counted in UTF-16 units, as QString sizes are. A longer comment is refused, while a silence's
// reason is cut to this length.
constexpr int MaxCommentChars = 500;
constexpr int MaxNameChars = 100;

HttpAnswer Json(int status, const QByteArray& body)
{
    HttpAnswer answer;
    answer.status = status;
    answer.contentType = "application/json";
    answer.body = body;
    // Alarms change between two requests, so no cache may hand out an earlier answer.
    answer.fields.emplace_back("Cache-Control", "no-store");
    return answer;
}

HttpAnswer Error(int status, const QString& message)
{
    return Json(status, ErrorJson(status, message));
}

// The silence's "device" value: "all" when it has no host, the line from 1 when the host has one,
// and null when lineOf gives 0 or is not set.
QJsonValue LineOf(const Silence& silence, const AlarmActions& actions)
{
    if (silence.host.isEmpty())
        return QStringLiteral("all");
    const int line = actions.lineOf ? actions.lineOf(silence) : 0;
    return line > 0 ? QJsonValue(line) : QJsonValue(QJsonValue::Null);
}

QJsonObject SilenceObject(const Silence& silence, const AlarmActions& actions)
{
    return QJsonObject{{"device", LineOf(silence, actions)},
                       {"address", silence.host.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(silence.host)},
                       {"from", silence.from},
                       {"until", silence.until},
                       {"who", silence.who},
                       {"reason", silence.reason}};
}

// Whatever is not High, Low or Down is told as "ok", so a new AlarmEvent value needs its own case
// here.
const char* EventName(AlarmEvent event)
{
    switch (event) {
    case AlarmEvent::High:
        return "high";
    case AlarmEvent::Low:
        return "low";
    case AlarmEvent::Down:
        return "down";
    default:
        return "ok";
    }
}

// The host part of an origin ("https://example.org:8443" → "example.org:8443").
QByteArray OriginHost(const QByteArray& origin)
{
    // An origin without a scheme, such as the literal "null" browsers send for an opaque origin,
    // gives an empty host, which does not match a Host that is filled in.
    const qsizetype scheme = origin.indexOf("://");
    return scheme < 0 ? QByteArray() : origin.sliced(scheme + 3);
}

// Why a command may not be made, or nothing when it may.
std::optional<HttpAnswer> RefusalOf(const HttpRequestHead& request, ActingRights rights)
{
    if (request.chunked)
        return Error(411, QStringLiteral("A kérés törzsének hosszát Content-Length fejléc adja meg."));
    // A browser names the page a script runs on; only the status page's
    // own may act. Other clients (curl, scripts) send no Origin.
    if (!request.origin.isNull() && OriginHost(request.origin).compare(request.host, Qt::CaseInsensitive) != 0)
        return Error(403, QStringLiteral("Más webhelyről érkező kérés nem nyugtázhat és nem némíthat (Origin: %1).")
                              .arg(QString::fromLatin1(request.origin)));
    // Parameters are cut off and case is ignored, so "Application/JSON; charset=utf-8" passes as
    // "application/json".
    const QByteArray type = request.contentType.split(';').first().trimmed().toLower();
    // DELETE is let through without a type because EndSilence reads no body.
    if (request.method != "DELETE" && type != "application/json")
        return Error(415, QStringLiteral("A kérés törzse JSON legyen, Content-Type: application/json fejléccel."));
    // The rights come last, so a request that is also malformed is told about its form first.
    if (!rights.allowed)
        return Error(403, QStringLiteral("Innen nem lehet nyugtázni vagy némítani: ehhez jelszó kell (--web-config "
                                         "users), vagy jelszó nélkül a lap csak a helyi gépen (127.0.0.1) "
                                         "szolgálható ki."));
    return std::nullopt;
}

// The body's object, or the answer that refuses it.
std::optional<QJsonObject> BodyObject(const HttpRequestHead& request, HttpAnswer* refusal)
{
    // No body counts as {}, so a user with a password can acknowledge without sending one. Where a
    // name is asked for, WhoOf then refuses the empty object.
    if (request.body.isEmpty())
        return QJsonObject{};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    // Valid JSON of another shape, such as [1], is refused too. The refusal is filled in before
    // returning nothing, because the callers send it on as it stands.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *refusal = Error(400, QStringLiteral("A kérés törzse nem JSON objektum."));
        return std::nullopt;
    }
    return document.object();
}

// Who acts: the user of the password, else the name the page asked for.
std::optional<QString> WhoOf(const QJsonObject& body, const QString& user, ActingRights rights, HttpAnswer* refusal)
{
    // With passwords a "name" in the body is ignored, so a user cannot act under someone else's
    // name.
    if (!rights.askName)
        return user;
    // A missing name or one that is not a string becomes empty here and is refused below, as is
    // one of blanks only.
    const QString name = body.value("name").toString().simplified();
    if (name.isEmpty() || name.size() > MaxNameChars) {
        *refusal = Error(400, QStringLiteral("Adja meg a nevét (\"name\", legfeljebb %1 karakter).").arg(MaxNameChars));
        return std::nullopt;
    }
    return name;
}

// A text of the body made safe to keep and show on one line.
QString OneLine(const QString& text, int maxChars)
{
    // simplified() already folds tabs and line breaks into single spaces. The loop then replaces
    // what it leaves, such as other control characters and the invisible marks that reverse text
    // direction. Each is swapped for one space, so the text never grows.
    QString line = text.simplified();
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char(' ');
    }
    return line.left(maxChars);
}

// Checks the body, the name and the comment before calling the action, so a refused request
// changes nothing.
HttpAnswer Acknowledge(const HttpRequestHead& request, const QString& id, const QString& user, ActingRights rights,
                       const AlarmActions& actions)
{
    HttpAnswer refusal;
    const std::optional<QJsonObject> body = BodyObject(request, &refusal);
    if (!body)
        return refusal;
    const std::optional<QString> who = WhoOf(*body, user, rights, &refusal);
    if (!who)
        return refusal;
    const QJsonValue comment = body->value("comment");
    // The type is checked by itself because toString() would turn a number into an empty text and
    // lose the comment silently.
    if (!comment.isUndefined() && !comment.isNull() && !comment.isString())
        return Error(400, QStringLiteral("A megjegyzés (\"comment\") szöveg legyen."));
    // OneLine never lengthens a text, so after this check its own cut has nothing to remove.
    if (comment.toString().size() > MaxCommentChars)
        return Error(400, QStringLiteral("A megjegyzés legfeljebb %1 karakter lehet.").arg(MaxCommentChars));
    // Nothing means no open alarm has the id. A list, even an empty one, is success and answers
    // 200 with the ids it holds.
    const std::optional<std::vector<AlarmChange>> done =
        actions.acknowledge ? actions.acknowledge(id, *who, OneLine(comment.toString(), MaxCommentChars))
                            : std::nullopt;
    if (!done)
        return Error(404, QStringLiteral("Nincs ilyen nyitott riasztás: %1 (a GET /api/v1/alarms sorolja fel őket).")
                              .arg(id));
    QJsonArray ids;
    for (const AlarmChange& change : *done)
        ids.append(AlarmId(change));
    return Json(200, QJsonDocument(QJsonObject{{"acknowledged", ids}, {"who", *who}}).toJson(QJsonDocument::Compact));
}

HttpAnswer StartSilence(const HttpRequestHead& request, const QString& user, ActingRights rights,
                        const AlarmActions& actions)
{
    HttpAnswer refusal;
    const std::optional<QJsonObject> body = BodyObject(request, &refusal);
    if (!body)
        return refusal;
    const std::optional<QString> who = WhoOf(*body, user, rights, &refusal);
    if (!who)
        return refusal;
    const QJsonValue deviceValue = body->value("device");
    // The row may come as a number or a text: 1 and "1" both become "1". Other types, and a
    // missing device, become empty and are refused.
    const QString device = deviceValue.isDouble() ? QString::number(deviceValue.toInteger()) : deviceValue.toString();
    if (device.isEmpty())
        return Error(400, QStringLiteral("Adja meg az eszközt (\"device\": a sor száma 1-től, vagy \"all\")."));
    // A numeric "seconds" wins over "duration". A fraction such as 90.5 is no integer, so
    // toInteger gives -1 and the range check refuses it.
    std::optional<qint64> seconds;
    if (body->value("seconds").isDouble())
        seconds = body->value("seconds").toInteger(-1);
    else if (body->value("duration").isString())
        seconds = ParseSilenceLength(body->value("duration").toString());
    // The longest silence is 366 days, 31622400 seconds, with that value itself still accepted.
    if (!seconds || *seconds <= 0 || *seconds > 366LL * 24 * 3600)
        return Error(400, QStringLiteral("Adja meg a némítás hosszát: \"seconds\" (egész), vagy \"duration\" "
                                         "(például \"2h\", \"90m\", \"1d\"), legfeljebb egy évig."));
    // Unlike an acknowledgement's comment, a reason that is too long is cut, and one that is not a
    // text is taken as empty.
    const QString reason = OneLine(body->value("reason").toString(), MaxCommentChars);
    // The action returns its error text, so nothing means the silence has begun.
    const std::optional<QString> error = actions.silence ? actions.silence(device, *seconds, *who, reason)
                                                         : std::optional<QString>(QStringLiteral("nincs riasztás"));
    if (error)
        return Error(404, *error);
    // The list is read after the silence began, so the sender sees the new state without asking
    // again.
    return Json(201, SilencesListJson(actions));
}

HttpAnswer EndSilence(const QString& device, const QString& user, ActingRights rights, const AlarmActions& actions)
{
    // A DELETE carries no body to name its sender in.
    const QString who = rights.askName ? QStringLiteral("weblap (helyi gép)") : user;
    // As with starting one, a returned text is the error and nothing is success.
    const std::optional<QString> error = actions.endSilence ? actions.endSilence(device, who)
                                                            : std::optional<QString>(QStringLiteral("nincs riasztás"));
    if (error)
        return Error(404, *error);
    HttpAnswer answer = Json(204, {});
    answer.contentType = "application/json";
    return answer;
}

HttpAnswer MethodRefusal(const char* allowed)
{
    HttpAnswer answer = Error(405, QStringLiteral("Ezen az útvonalon ez használható: %1.").arg(QLatin1String(allowed)));
    // HTTP requires a 405 to name the permitted methods in Allow.
    answer.fields.emplace_back("Allow", allowed);
    return answer;
}

}  // namespace

ActingRights RightsOf(bool passwords, bool loopbackOnly)
{
    // Passwords decide first, whatever address the server listens on: the user's name is known, so
    // none is asked for. Without them both rights follow loopbackOnly, so a server open to the
    // network gives {false, false} and the alarms can only be read.
    if (passwords)
        return {true, false};
    return {loopbackOnly, loopbackOnly};
}

QByteArray SilencesListJson(const AlarmActions& actions)
{
    QJsonArray array;
    for (const Silence& silence : actions.silences ? actions.silences() : std::vector<Silence>{})
        array.append(SilenceObject(silence, actions));
    return QJsonDocument(QJsonObject{{"silences", array}}).toJson(QJsonDocument::Compact);
}

QByteArray AlarmsJson(const AlarmActions& actions, ActingRights rights)
{
    QJsonArray alarms;
    for (const AlarmChange& change : actions.problems ? actions.problems() : std::vector<AlarmChange>{}) {
        // AlarmChange counts devices from 0 and the API from 1, so device 0 is told as 1, the
        // number a silence takes. The sensor number goes out unchanged.
        QJsonObject alarm{{"id", AlarmId(change)},
                          {"device", change.device + 1},
                          {"host", ShownText(change.host)},
                          {"name", ShownText(change.name)},
                          {"sensor", change.sensor},
                          {"level", levelName(change.severity)},
                          {"event", EventName(change.event)},
                          {"text", AlarmSummary(change)},
                          {"line", ProblemLine(change)},
                          {"acknowledged", change.acknowledged},
                          {"silenced", actions.silenced && actions.silenced(change)}};
        // "sensorName" is left out when the alarm has no sensor number above 0, while "value" and
        // "since" are always present and null when unknown.
        if (change.sensor > 0)
            alarm["sensorName"] = ShownText(change.sensorName);
        alarm["value"] = change.value ? QJsonValue(*change.value) : QJsonValue(QJsonValue::Null);
        alarm["since"] = change.at.isValid() ? QJsonValue(change.at.toSecsSinceEpoch()) : QJsonValue(QJsonValue::Null);
        alarms.append(alarm);
    }
    QJsonArray silences;
    for (const Silence& silence : actions.silences ? actions.silences() : std::vector<Silence>{})
        silences.append(SilenceObject(silence, actions));
    // "actions" lets the page know whether to offer the commands and whether to ask for a name
    // first.
    return QJsonDocument(QJsonObject{{"alarms", alarms},
                                     {"silences", silences},
                                     {"actions", QJsonObject{{"allowed", rights.allowed}, {"askName", rights.askName}}}})
        .toJson(QJsonDocument::Compact);
}

std::optional<HttpAnswer> AnswerAlarmApi(const HttpRequestHead& request, const QString& user, ActingRights rights,
                                         const AlarmActions& actions)
{
    const QByteArray& path = request.path;
    // HEAD gets the same answer as GET, body included; nothing here removes it.
    const bool read = request.method == "GET" || request.method == "HEAD";
    if (path == "/api/v1/alarms") {
        if (!read)
            return MethodRefusal("GET, HEAD");
        return Json(200, AlarmsJson(actions, rights));
    }
    if (path.startsWith("/api/v1/alarms/") && path.endsWith("/ack")) {
        if (request.method != "POST")
            return MethodRefusal("POST");
        if (std::optional<HttpAnswer> refusal = RefusalOf(request, rights))
            return refusal;
        const QString id = QString::fromLatin1(path.sliced(15, path.size() - 15 - 4));
        return Acknowledge(request, id, user, rights, actions);
    }
    if (path == "/api/v1/silences") {
        if (read)
            return Json(200, SilencesListJson(actions));
        if (request.method != "POST")
            return MethodRefusal("GET, HEAD, POST");
        if (std::optional<HttpAnswer> refusal = RefusalOf(request, rights))
            return refusal;
        return StartSilence(request, user, rights, actions);
    }
    if (path.startsWith("/api/v1/silences/")) {
        if (request.method != "DELETE")
            return MethodRefusal("DELETE");
        if (std::optional<HttpAnswer> refusal = RefusalOf(request, rights))
            return refusal;
        return EndSilence(QString::fromUtf8(QByteArray::fromPercentEncoding(path.sliced(17))), user, rights, actions);
    }
    return std::nullopt;
}
