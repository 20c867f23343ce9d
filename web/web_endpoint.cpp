/*
 * Answers the HTTP requests of the status page, its JSON API, the assets and /metrics. The server
 * calls handle(), which settles the password question first and then passes the request to
 * answerAs(), where the path picks the answer. Most routes reply at once; history reads and events
 * reply later through callbacks that carry the reply with them or find it in historyReads_. That
 * list bounds the reads under way, and makeHistoryRoom() decides who gets a place in it. listen()
 * has to succeed before requests come, and reconfigure() swaps the certificate and users of a
 * running server.
 */
#include "web/web_endpoint.h"

#include "core/regular_file.h"

#include "metrics/exposition.h"
#include "metrics/metrics_server.h"
#include "web/chart_data.h"
#include "web/password_check.h"
#include "web/status_json.h"
#include "web/status_page.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include "core/text_encoding.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <variant>

namespace {

// Only the program's own files, and nothing inline.
const QByteArray ContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct Asset {
    const char* path;       // under /assets/
    const char* resource;
    const char* type;
};
// The requested name is only compared with this table and never made into a path, so nothing
// outside it can be fetched. A new asset needs a row here as well as its resource.
const Asset Assets[] = {
    {"status.js", ":/web/assets/status.js", "text/javascript; charset=utf-8"},
    {"events.js", ":/web/assets/events.js", "text/javascript; charset=utf-8"},
    {"alarms.js", ":/web/assets/alarms.js", "text/javascript; charset=utf-8"},
    {"status.css", ":/web/assets/status.css", "text/css; charset=utf-8"},
    {"icon.svg", ":/web/assets/icon.svg", "image/svg+xml"},
    {"uPlot.iife.min.js", ":/web/vendor/uPlot.iife.min.js", "text/javascript; charset=utf-8"},
    {"uPlot.min.css", ":/web/vendor/uPlot.min.css", "text/css; charset=utf-8"},
    {"uPlot.LICENSE", ":/web/vendor/uPlot.LICENSE", "text/plain; charset=utf-8"},
};

constexpr int DefaultColumns = 800;
constexpr int MaxColumns = 4000;
constexpr qint64 DefaultSpanMs = 24LL * 3600 * 1000;
// 34,560,000,000 ms, more than 32 bits hold, hence the LL on the first factor.
constexpr qint64 MaxSpanMs = 400LL * 24 * 3600 * 1000;

// Appends without looking for fields already there, so it is to be called once per answer, just
// before the reply.
void AddSafetyFields(HttpAnswer& answer)
{
    answer.fields.emplace_back("Content-Security-Policy", ContentSecurityPolicy);
    answer.fields.emplace_back("X-Content-Type-Options", "nosniff");
    answer.fields.emplace_back("X-Frame-Options", "DENY");
    answer.fields.emplace_back("Referrer-Policy", "no-referrer");
}

// no-store keeps browsers and proxies from showing an old poll's state as the present one.
HttpAnswer Json(int status, QByteArray body)
{
    HttpAnswer answer;
    answer.status = status;
    answer.contentType = "application/json";
    answer.body = std::move(body);
    answer.fields.emplace_back("Cache-Control", "no-store");
    return answer;
}

HttpAnswer JsonError(int status, const QString& message)
{
    return Json(status, ErrorJson(status, message));
}

// Gives an empty array when the resource cannot be opened.
QByteArray ReadResource(const char* name)
{
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A time of the history's query: Unix seconds, or an ISO 8601 date and
// time (without an offset, local time). Nothing for anything else.
std::optional<qint64> TimeOf(const QString& text)
{
    bool number = false;
    const double seconds = text.toDouble(&number);
    if (number && std::isfinite(seconds) && std::abs(seconds) < 1e11)
        return static_cast<qint64>(std::llround(seconds * 1000));
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (at.isValid())
        return at.toMSecsSinceEpoch();
    return std::nullopt;
}

// The bytes of a certificate or key file; nothing when it is not a
// readable regular file of at most 1 MiB.
std::optional<QByteArray> ReadPem(const QString& path)
{
    // Read as every other file is: a pipe or a device named here must not
    // hold the start or a reload.
    FileReading file = ReadRegularFile(PathBytes(path), 1024 * 1024);
    if (file.fault)
        return std::nullopt;
    return std::move(file.bytes);
}

// Reads both files afresh at each call, so a renewed certificate under the same name is picked up
// by a reload. Null means failure, with *error naming the file or files at fault.
std::shared_ptr<const TlsContext> LoadTls(const WebConfig& config, QString* error)
{
    const std::optional<QByteArray> chain = ReadPem(config.certFile);
    if (!chain) {
        *error = QStringLiteral("a tanúsítvány (%1) nem olvasható").arg(config.certFile);
        return nullptr;
    }
    const std::optional<QByteArray> key = ReadPem(config.keyFile);
    if (!key) {
        *error = QStringLiteral("a kulcsfájl (%1) nem olvasható").arg(config.keyFile);
        return nullptr;
    }
    QString why;
    std::shared_ptr<const TlsContext> tls = TlsContext::fromPem(*chain, *key, &why);
    if (!tls)
        *error = QStringLiteral("a tanúsítvány (%1) és a kulcsfájl (%2) nem használható: %3")
                     .arg(config.certFile, config.keyFile, why);
    return tls;
}

// The TLS the configuration asks for in *tls (nothing for plain HTTP);
// false with *error set when its certificate or key cannot be used.
bool TlsOf(const std::optional<WebConfig>& config, std::shared_ptr<const TlsContext>* tls, QString* error)
{
    // A null *tls is a good result for plain HTTP and a bad one after a failed load, so callers
    // must go by the return value, not by the pointer.
    tls->reset();
    if (!config || !config->hasTls())
        return true;
    QString why;
    *tls = LoadTls(*config, &why);
    if (!*tls && error)
        *error = why;
    return *tls != nullptr;
}

// The user's name of credentials that have passed the check.
QString UserOf(const QByteArray& authorization)
{
    // Only for credentials the check has accepted; nothing is verified here. The scheme word is
    // cut off at the space, the rest decoded, and the name ends at the first colon, since a
    // password may hold colons itself: "alice:a:b" gives alice.
    const QByteArray decoded = QByteArray::fromBase64(authorization.sliced(authorization.indexOf(' ') + 1).trimmed());
    const qsizetype colon = decoded.indexOf(':');
    return QString::fromUtf8(colon < 0 ? decoded : decoded.first(colon));
}

// Comes without the safety fields, which the callers add. Retry-After asks the client to wait a
// second.
HttpAnswer Busy()
{
    HttpAnswer answer = JsonError(503, QStringLiteral("Túl sok előzménylekérdezés vár; próbálja újra kicsit később."));
    answer.fields.emplace_back("Retry-After", "1");
    return answer;
}

}  // namespace

WebEndpoint::WebEndpoint(const HistorySource& history, GuardedTcpServer::Limits limits, QObject* parent)
    : QObject(parent), history_(history),
      server_([this](const HttpRequestHead& request, const HttpClient& client,
                     HttpServer::Reply reply) { handle(request, client, std::move(reply)); },
              limits),
      passwords_(std::make_unique<PasswordCheck>())
{
}

// Defined here, where password_check.h makes PasswordCheck a complete type, as destroying the
// unique_ptr needs.
WebEndpoint::~WebEndpoint() = default;

bool WebEndpoint::listen(const ListenAddress& where, const std::optional<WebConfig>& config, QString* error,
                         QString* detail)
{
    // The certificate is loaded before the port is opened, so a bad file fails the start without
    // anything listening. On either failure the users and loopbackOnly_ stay as they were.
    std::shared_ptr<const TlsContext> tls;
    if (!TlsOf(config, &tls, error))
        return false;
    if (!server_.listen(where, tls)) {
        if (error)
            *error = server_.errorText();
        if (detail)
            *detail = server_.errorDetail();
        return false;
    }
    takePasswords(config);
    // Kept for RightsOf(), which weighs it together with whether passwords are set. reconfigure()
    // leaves it alone, since the address does not change there.
    loopbackOnly_ = where.address.isLoopback();
    return true;
}

bool WebEndpoint::reconfigure(const std::optional<WebConfig>& config, QString* error)
{
    // Everything that can fail comes before the first change: when the new certificate or key is
    // unusable, the server goes on with its old TLS and its old users. A null tls here means the
    // configuration asks for none.
    std::shared_ptr<const TlsContext> tls;
    if (!TlsOf(config, &tls, error))
        return false;
    server_.setTls(std::move(tls));
    takePasswords(config);
    return true;
}

// No configuration, or one without users, hands over an empty map. That clears the earlier users,
// and handle() then asks nobody for a password.
void WebEndpoint::takePasswords(const std::optional<WebConfig>& config)
{
    // The one check lives on: those under way finish under the users
    // they began with and are answered.
    passwords_->setUsers(config && config->hasPasswords() ? config->users : std::map<QByteArray, QByteArray>{});
}

void WebEndpoint::handle(const HttpRequestHead& request, const HttpClient& client, HttpServer::Reply reply)
{
    if (!passwords_->hasUsers()) {
        answer(request, client, std::move(reply));
        return;
    }
    // Holds its own copy of reply, as it may run from a timer long after handle() has returned.
    auto refuse = [reply] {
        HttpAnswer answer = HttpRefusal(401);
        answer.fields.emplace_back("WWW-Authenticate", "Basic realm=\"Dravon5 checker\", charset=\"UTF-8\"");
        AddSafetyFields(answer);
        reply(answer);
    };
    // Without credentials there is nothing to hide: the browser asks for them.
    if (request.authorization.isNull()) {
        // Sent at once, with neither a check nor the delay below. Null is what counts here: an
        // empty but non-null value goes on to the check.
        refuse();
        return;
    }
    // Started before the check so that its time counts towards the delay. Were RefusalDelayMs
    // 1000, a check of 300 ms would be followed by a wait of 700 ms, and one of 1200 ms by none.
    QElapsedTimer since;
    since.start();
    // The answer comes through the callback, so request, client and reply are captured by value;
    // the references handle() was given may be gone by then.
    passwords_->check(request.authorization, client.address, client.gone,
                      [this, request, client, reply, refuse, since](bool right) {
        if (right) {
            answerAs(request, client, reply, UserOf(request.authorization));
            return;
        }
        // Its connection is the first to go when room is needed.
        if (client.expendable)
            client.expendable();
        // Answered at the same time after the request whatever was wrong.
        const qint64 wait = std::max<qint64>(0, RefusalDelayMs - since.elapsed());
        // Tied to this endpoint: if it is destroyed during the wait, the timer dies with it and
        // refuse is not run.
        QTimer::singleShot(std::chrono::milliseconds(wait), this, refuse);
    });
}

void WebEndpoint::answer(const HttpRequestHead& request, const HttpClient& client, HttpServer::Reply reply)
{
    answerAs(request, client, std::move(reply), QString());
}

// Picks the answer by path, and the order of the tests matters. A branch either fills answer and
// falls through to the shared end, or hands reply on and returns; doing both would reply twice.
// user is empty when no password was asked for.
void WebEndpoint::answerAs(const HttpRequestHead& request, const HttpClient& client, HttpServer::Reply reply,
                           const QString& user)
{
    const QByteArray& path = request.path;
    const bool api = path.startsWith("/api/");
    HttpAnswer answer;
    // Stands before the GET and HEAD test, so the alarm API sees other methods too and judges them
    // itself. When it returns nothing, the request goes on through the routes below.
    if (path.startsWith("/api/v1/alarms") || path.startsWith("/api/v1/silences")) {
        const ActingRights rights = RightsOf(passwords_->hasUsers(), loopbackOnly_);
        if (std::optional<HttpAnswer> alarms = AnswerAlarmApi(request, user, rights, alarmActions_)) {
            AddSafetyFields(*alarms);
            reply(std::move(*alarms));
            return;
        }
    }
    if (path == "/metrics") {
        // The page is passed as a function, which leaves it to MetricsAnswer whether to build it.
        // Like the alarm API, this route comes before the method test.
        answer = MetricsAnswer(request, [this] { return MetricsPage(metrics_); });
    } else if (request.method != "GET" && request.method != "HEAD") {
        // Paths under /api/ get their errors as JSON, the others as the server's plain refusal.
        answer = api ? JsonError(405, QStringLiteral("Csak GET és HEAD kérés használható.")) : HttpRefusal(405);
        answer.fields.emplace_back("Allow", "GET, HEAD");
    } else if (path == "/") {
        answer.contentType = "text/html; charset=utf-8";
        answer.body = StatusPageHtml(board_);
        answer.fields.emplace_back("Cache-Control", "no-store");
    } else if (path.startsWith("/assets/")) {
        // Starts as a refusal and is replaced by a fresh HttpAnswer on a match, so nothing of the
        // 404 is left in the good answer. The 8 below is the length of "/assets/".
        answer = HttpRefusal(404);
        for (const Asset& asset : Assets) {
            if (path.sliced(8) == asset.path) {
                answer = HttpAnswer{};
                answer.contentType = asset.type;
                answer.body = ReadResource(asset.resource);
                // Lets the browser keep a copy but makes it ask again before using it, so a page
                // does not run with a stale script after an upgrade.
                answer.fields.emplace_back("Cache-Control", "no-cache");
                break;
            }
        }
    } else if (path == "/api/v1/devices") {
        answer = Json(200, DevicesJson(board_));
    } else if (path.startsWith("/api/v1/devices/") && path.endsWith("/history")) {
        const QByteArray lineText = path.sliced(16, path.size() - 16 - 8);
        // One to three digits without a leading zero: "12" passes, "012", "+1" and "1000" do not.
        // Each device thus has one address, and toInt cannot overflow.
        bool number = lineText.size() <= 3 && !lineText.isEmpty() && lineText[0] != '0'
            && std::all_of(lineText.begin(), lineText.end(), [](char c) { return c >= '0' && c <= '9'; });
        const int line = number ? lineText.toInt() : 0;
        // Lines are counted from 1. The 0 given to unreadable text fails here as well, so both
        // cases end in the same 404.
        if (line >= 1 && line <= static_cast<int>(board_.devices().size())) {
            answerHistory(line, request.query, client, std::move(reply));
            return;
        }
        answer = JsonError(404, QStringLiteral("Nincs ilyen sorszámú eszköz az ip.ini fájlban."));
    } else if (path == "/api/v1/events") {
        answerEvents(request.query, std::move(reply));
        return;
    } else if (api) {
        answer = JsonError(404, QStringLiteral("Nincs ilyen útvonal."));
    } else {
        answer = HttpRefusal(404);
    }
    // The shared end of the branches that did not return; they must not have added the safety
    // fields themselves.
    AddSafetyFields(answer);
    reply(std::move(answer));
}

// Says whether this client may start one more read, and may answer and drop another client's read
// to make that true. The caller has to add its own entry right after, since the place is not
// reserved.
bool WebEndpoint::makeHistoryRoom(const QString& client)
{
    QHash<QString, int> held;
    for (const HistoryRead& read : historyReads_)
        ++held[read.client];
    // A client's own limit comes first and holds even when places are free.
    if (held.value(client) >= MaxHistoryReadsPerClient)
        return false;
    if (int(historyReads_.size()) < MaxHistoryReads)
        return true;
    // All taken: a client holding more than this one would after it gives
    // up its newest read, which it has waited for least.
    int most = 0;
    for (const int count : std::as_const(held))
        most = std::max(most, count);
    // A read is only taken when its owner would still hold at least as many as the newcomer
    // afterwards. With 3 places held as 2 and 1, a new client compares 2 with 0 + 1 and gets one;
    // with three clients holding 1 each, 1 is not more than 1 and it is refused. Without the + 1,
    // clients could go on pushing each other out.
    if (most <= held.value(client) + 1)
        return false;
    // answerHistory() appends, so walking from the back meets the newest read first. Where several
    // clients hold the most, the newest among all of theirs goes.
    for (auto read = historyReads_.rbegin(); read != historyReads_.rend(); ++read) {
        if (held.value(read->client) != most)
            continue;
        *read->evicted = true;
        HttpServer::Reply reply = std::move(read->reply);
        // base() of a reverse iterator points one element further on, so stepping once before
        // taking it gives the very element read stands on. The reply was moved out above because
        // this destroys the entry.
        historyReads_.erase(std::next(read).base());
        HttpAnswer answer = Busy();
        AddSafetyFields(answer);
        reply(std::move(answer));
        return true;
    }
    return false;
}

void WebEndpoint::answerHistory(int line, const QByteArray& query, const HttpClient& client, HttpServer::Reply reply)
{
    // Checked before a place is sought, so a bad query never pushes out another client's read.
    const std::variant<HttpAnswer, HistoryQuery> asked = historyQueryOf(query);
    if (const auto* refusal = std::get_if<HttpAnswer>(&asked)) {
        HttpAnswer answer = *refusal;
        AddSafetyFields(answer);
        reply(std::move(answer));
        return;
    }
    const HistoryQuery span = std::get<HistoryQuery>(asked);
    // Clients are told apart by address alone, so several browsers behind one address share its
    // limit.
    const QString address = client.address.toString();
    if (!makeHistoryRoom(address)) {
        HttpAnswer answer = Busy();
        AddSafetyFields(answer);
        reply(std::move(answer));
        return;
    }
    // Entries come and go while a read runs, so the callback finds its own by this number rather
    // than by position or iterator.
    const quint64 id = ++lastHistoryRead_;
    // Shared because the flag has to outlive the entry: makeHistoryRoom() sets it and erases the
    // entry, while the history source may still be asking abandoned.
    auto evicted = std::make_shared<std::atomic<bool>>(false);
    // Added before read() is called, so the callback finds the entry even if it comes at once.
    // From here the reply belongs to the list, and whoever removes the entry must send it.
    historyReads_.push_back(HistoryRead{id, address, evicted, std::move(reply)});
    // A read whose client has gone, or that gave way to another client's,
    // is skipped or cut short.
    HistorySource::Abandoned abandoned = [gone = client.gone, evicted] {
        return evicted->load() || (gone && gone->load());
    };
    // The read may end after the endpoint is destroyed, and self is null then. Neither this
    // pointer nor historyReads_ is locked, so the callback has to arrive in the endpoint's own
    // thread.
    QPointer<WebEndpoint> self(this);
    // History and board count devices from 0, the API from 1. The limits are captured now, so the
    // chart carries those in force when it was asked for.
    history_.read(
        line - 1, span.from, span.to, span.columns,
        [self, id, line, span, limits = board_.limitsOf(line - 1)](std::vector<HistoryLine> lines) {
            if (!self)
                return;
            const auto read = std::find_if(self->historyReads_.begin(), self->historyReads_.end(),
                                           [id](const HistoryRead& read) { return read.id == id; });
            // Replying here as well would answer the same request twice.
            if (read == self->historyReads_.end())
                return;   // answered already: it gave way
            HttpServer::Reply reply = std::move(read->reply);
            const bool gone = read->evicted->load();
            // Frees the place before the chart is reduced and sent.
            self->historyReads_.erase(read);
            if (gone)
                return;
            // Reduced to the asked number of columns, so the answer's size follows the chart's
            // width and not the length of the span.
            const ChartData chart = ReduceForChart(lines, span.from, span.to, span.columns);
            HttpAnswer answer = Json(200, HistoryJson(line, span.from, span.to, chart, limits));
            AddSafetyFields(answer);
            // Dropped by the server when the client has gone.
            reply(std::move(answer));
        },
        std::move(abandoned));
}

void WebEndpoint::answerEvents(const QByteArray& query, HttpServer::Reply reply) const
{
    // Holds reply by reference, so it may only be used before reply is moved into answer further
    // down.
    const auto refuse = [&reply](HttpAnswer answer) {
        AddSafetyFields(answer);
        reply(std::move(answer));
    };
    // The same rules as for the history: the last 24 hours by default, 400 days at most. A wrong
    // columns is refused here too, though events do not use it.
    const std::variant<HttpAnswer, HistoryQuery> asked = historyQueryOf(query);
    if (const auto* refusal = std::get_if<HttpAnswer>(&asked))
        return refuse(*refusal);
    const HistoryQuery span = std::get<HistoryQuery>(asked);
    const QUrlQuery items(QString::fromUtf8(query));
    // A device by its line in ip.ini (as the rest of the API names it).
    QString host;
    // Without a device the host stays empty when it is passed to events_.
    if (items.hasQueryItem(QStringLiteral("device"))) {
        bool number = false;
        const int line = items.queryItemValue(QStringLiteral("device")).toInt(&number);
        if (!number || line < 1 || line > int(board_.devices().size()))
            return refuse(JsonError(404, QStringLiteral("Nincs ilyen sorszámú eszköz az ip.ini fájlban.")));
        host = DisplayText(board_.devices()[std::size_t(line - 1)].host);
    }
    // A page is bounded: the newest `limit` events of the span.
    int limit = 200;
    // Out of range is refused, not trimmed, so a client never takes a shortened list for the one
    // it asked for.
    if (items.hasQueryItem(QStringLiteral("limit"))) {
        bool number = false;
        limit = items.queryItemValue(QStringLiteral("limit")).toInt(&number);
        if (!number || limit < 1 || limit > 1000)
            return refuse(JsonError(400, QStringLiteral("A limit 1 és 1000 közötti egész szám legyen.")));
    }
    // Takes the reply over and is passed to events_ by value or reference as a callback; the json
    // is sent as it comes.
    const auto answer = [reply = std::move(reply)](QByteArray json) {
        HttpAnswer answer = Json(200, std::move(json));
        AddSafetyFields(answer);
        reply(std::move(answer));
    };
    // With no source of events set, the client gets an empty list and status 200, the same shape
    // as a span without events.
    if (!events_) {
        answer(QByteArrayLiteral("{\"events\":[]}"));
        return;
    }
    // Times go over in whole seconds, the fraction cut off: 1709290805999 ms becomes 1709290805.
    events_(span.from / 1000, span.to / 1000, host, limit, answer);
}

std::variant<HttpAnswer, WebEndpoint::HistoryQuery> WebEndpoint::historyQueryOf(const QByteArray& query)
{
    const QUrlQuery items(QString::fromUtf8(query));
    // Fully decoded, so a time written with %3A reads as one with colons. QUrlQuery does not turn
    // a plus into a space, so an offset such as +01:00 survives.
    auto item = [&](const char* name) {
        return items.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    const bool hasTo = items.hasQueryItem(QStringLiteral("to"));
    const bool hasFrom = items.hasQueryItem(QStringLiteral("from"));
    const std::optional<qint64> toGiven = hasTo ? TimeOf(item("to")) : std::nullopt;
    const std::optional<qint64> fromGiven = hasFrom ? TimeOf(item("from")) : std::nullopt;
    // An absent time and an unreadable one are both empty by now; hasTo and hasFrom tell them
    // apart, so that a typing error is refused instead of quietly becoming the default.
    if ((hasTo && !toGiven) || (hasFrom && !fromGiven))
        return JsonError(400, QStringLiteral("A from és a to Unix-idő másodpercben vagy ISO 8601 időpont legyen."));
    const qint64 to = toGiven.value_or(QDateTime::currentMSecsSinceEpoch());
    // Counted back from to, not from now: with only to=1709290800 given, from is 1709204400, a day
    // earlier.
    const qint64 from = fromGiven.value_or(to - DefaultSpanMs);
    // Also catches a from in the future sent without a to. Past this line the span is positive, so
    // the next test needs no lower bound.
    if (from >= to)
        return JsonError(400, QStringLiteral("A from legyen korábbi a to-nál."));
    if (to - from > MaxSpanMs)
        return JsonError(400, QStringLiteral("Legfeljebb 400 napos időszak kérhető."));
    int columns = DefaultColumns;
    if (items.hasQueryItem(QStringLiteral("columns"))) {
        bool number = false;
        columns = item("columns").toInt(&number);
        if (!number || columns < 1 || columns > MaxColumns)
            return JsonError(400, QStringLiteral("A columns 1 és 4000 közötti egész szám legyen."));
    }
    return HistoryQuery{from, to, columns};
}

std::optional<QString> OpenServerWarning(const ListenAddress& where, const std::optional<WebConfig>& config)
{
    // Nothing to warn of when only this machine can connect or when TLS covers the traffic.
    if (where.address.isLoopback() || (config && config->hasTls()))
        return std::nullopt;
    // A configuration that gets this far has no TLS, so this text is about passwords crossing the
    // network; the one below is for a start without --web-config.
    if (config)
        return QStringLiteral("Figyelem: a webes felület és a /metrics a hálózatról is elérhető (%1), TLS nélkül: "
                              "a jelszavak olvashatóan mennek át a hálózaton.")
            .arg(where.address.toString());
    return QStringLiteral("Figyelem: a webes felület és a /metrics a hálózatról is elérhető (%1), TLS és jelszó "
                          "nélkül; ezeket a --web-config fájl adja meg.")
        .arg(where.address.toString());
}
