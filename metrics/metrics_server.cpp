#include "metrics/metrics_server.h"

#include "metrics/exposition.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>

MetricsServer::MetricsServer(PageSource page, GuardedTcpServer::Limits limits, QObject* parent)
    : QObject(parent), page_(std::move(page)), limits_(limits), http_(std::make_unique<QHttpServer>())
{
    http_->route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [this] {
        QHttpServerResponse response(QByteArray(ExpositionContentType), page_());
        // One request per connection: the guard ends every connection soon
        // anyway, and a client told so never reuses one it is about to lose.
        response.setHeader("Connection", "close");
        return response;
    });
    // The page exists for GET only; every other method on it is refused.
    http_->route(QStringLiteral("/metrics"), [] {
        QHttpServerResponse response(QHttpServerResponse::StatusCode::MethodNotAllowed);
        response.setHeader("Allow", "GET");
        response.setHeader("Connection", "close");
        return response;
    });
}

MetricsServer::~MetricsServer() = default;

bool MetricsServer::Listen(const MetricsAddress& where)
{
    auto tcp = std::make_unique<GuardedTcpServer>(limits_);
    if (!tcp->listen(where.address, where.port)) {
        error_ = tcp->errorString();
        return false;
    }
    tcp_ = tcp.release();
    http_->bind(tcp_);
    return true;
}

quint16 MetricsServer::Port() const
{
    return tcp_ ? tcp_->serverPort() : 0;
}

int MetricsServer::OpenConnections() const
{
    return tcp_ ? tcp_->OpenConnections() : 0;
}
