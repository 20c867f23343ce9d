#pragma once

#include "http/http_server.h"

#include <QByteArray>

#include <functional>

// The answer to a request for the metrics page: GET and HEAD /metrics get
// the page, other methods on it 405, other paths 404.
HttpAnswer MetricsAnswer(const HttpRequestHead& request, const std::function<QByteArray()>& page);

// Serves GET and HEAD /metrics alone. The page is built on each request
// from what the polls have told, in microseconds, so a scrape never holds
// up a poll.
class MetricsServer final : public HttpServer {
    Q_OBJECT
public:
    using PageSource = std::function<QByteArray()>;

    explicit MetricsServer(PageSource page, GuardedTcpServer::Limits limits = {}, QObject* parent = nullptr);
};
