#pragma once

#include "http/http_server.h"
#include "http/listen_address.h"
#include "metrics/poll_metrics.h"
#include "polling/history_source.h"
#include "web/alarm_api.h"
#include "web/status_board.h"
#include "web/web_config.h"

#include <QObject>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <variant>

class PasswordCheck;

// The program's one HTTP server (--web, --metrics): the status page at /,
// its files under /assets/, the JSON API under /api/v1/ and the Prometheus
// page at /metrics. With a web configuration, every path needs its
// password and the server speaks TLS only.
class WebEndpoint final : public QObject {
    Q_OBJECT
public:
    // How long a refused password waits for its 401, counted from the
    // request: the same for a wrong password and a name not known.
    static constexpr int RefusalDelayMs = 1000;
    // History reads waiting or under way at most, and from one client
    // address; past them a request is answered 503 with Retry-After.
    static constexpr int MaxHistoryReads = 8;
    static constexpr int MaxHistoryReadsPerClient = 2;

    // history: where the charts are read from; it outlives the endpoint.
    explicit WebEndpoint(const HistorySource& history, GuardedTcpServer::Limits limits = {},
                         QObject* parent = nullptr);
    ~WebEndpoint() override;

    // What the polls tell, for /metrics, and what the page shows.
    PollMetrics& metrics() { return metrics_; }
    StatusBoard& board() { return board_; }

    // Listens at the address, with the configuration's TLS and passwords
    // when given. False with *error set when the certificate or key cannot
    // be used or the address cannot be listened on.
    // *detail names the address and what to do, in Hungarian.
    bool listen(const ListenAddress& where, const std::optional<WebConfig>& config, QString* error,
                QString* detail = nullptr);
    // Takes another web configuration while listening: its TLS for the
    // connections accepted from now on, its passwords for every request
    // from now on (checks under way are answered under the configuration
    // they began with).
    // False with *error set, and the configuration as it was, when its
    // certificate or key cannot be used.
    bool reconfigure(const std::optional<WebConfig>& config, QString* error);
    quint16 port() const { return server_.port(); }
    int openConnections() const { return server_.openConnections(); }
    qint64 bufferedBytes() const { return server_.bufferedBytes(); }
    const HttpServer& server() const { return server_; }
    // History reads waiting or under way.
    int historyReads() const { return int(historyReads_.size()); }

    // Where /api/v1/events is read: the span (seconds), a device's host
    // (empty: all) and the page's size; the JSON comes to done, at once or
    // later. Without one the history is empty.
    using EventsReader = std::function<void(qint64 from, qint64 to, const QString& host, int limit,
                                            std::function<void(QByteArray json)> done)>;
    void setEventsReader(EventsReader reader) { events_ = std::move(reader); }
    // What /api/v1/alarms and /api/v1/silences show and do (alarm_api.h).
    void setAlarmActions(AlarmActions actions) { alarmActions_ = std::move(actions); }

    // Answers a request that has passed the password check: at once, or
    // for a history that is read off the event loop, once it is read.
    void answer(const HttpRequestHead& request, const HttpClient& client, HttpServer::Reply reply);

private:
    // A history's span (milliseconds since the epoch) and chart width.
    struct HistoryQuery {
        qint64 from = 0;
        qint64 to = 0;
        int columns = 0;
    };
    // A history read waiting or under way, and whom for.
    struct HistoryRead {
        quint64 id = 0;
        QString client;
        std::shared_ptr<std::atomic<bool>> evicted;
        HttpServer::Reply reply;
    };
    void handle(const HttpRequestHead& request, const HttpClient& client, HttpServer::Reply reply);
    // user: who passed the password check (empty without passwords).
    void answerAs(const HttpRequestHead& request, const HttpClient& client, HttpServer::Reply reply,
                  const QString& user);
    void takePasswords(const std::optional<WebConfig>& config);
    void answerEvents(const QByteArray& query, HttpServer::Reply reply) const;
    void answerHistory(int line, const QByteArray& query, const HttpClient& client, HttpServer::Reply reply);
    // Room for one more read of the client's; false when it must wait.
    bool makeHistoryRoom(const QString& client);
    // The span asked for, or the answer that refuses the query.
    static std::variant<HttpAnswer, HistoryQuery> historyQueryOf(const QByteArray& query);

    const HistorySource& history_;
    PollMetrics metrics_;
    StatusBoard board_;
    HttpServer server_;
    std::unique_ptr<PasswordCheck> passwords_;
    EventsReader events_;
    AlarmActions alarmActions_;
    bool loopbackOnly_ = false;   // listening on a loopback address
    std::list<HistoryRead> historyReads_;   // oldest first
    quint64 lastHistoryRead_ = 0;
};

// The warning for a server that others on the network can reach without
// TLS: with no web configuration at all, or with passwords that would
// cross the network readable. Nothing for a loopback address or with TLS.
std::optional<QString> OpenServerWarning(const ListenAddress& where, const std::optional<WebConfig>& config);
