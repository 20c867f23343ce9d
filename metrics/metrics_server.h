#pragma once

#include "metrics/guarded_tcp_server.h"
#include "metrics/metrics_address.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QHttpServer;

// Serves GET /metrics over HTTP in the program's own event loop. The page
// is built on each request from what the polls have told, in microseconds,
// so a scrape never holds up a poll; anything but GET /metrics gets 404 or
// 405, and the guarded listening socket keeps slow or oversized requests
// from holding anything.
class MetricsServer final : public QObject {
    Q_OBJECT
public:
    using PageSource = std::function<QByteArray()>;

    explicit MetricsServer(PageSource page, GuardedTcpServer::Limits limits = {}, QObject* parent = nullptr);
    ~MetricsServer() override;

    // False, with ErrorText() set, when the address cannot be listened on.
    bool Listen(const MetricsAddress& where);
    quint16 Port() const;
    QString ErrorText() const { return error_; }
    int OpenConnections() const;

private:
    PageSource page_;
    GuardedTcpServer::Limits limits_;
    std::unique_ptr<QHttpServer> http_;
    GuardedTcpServer* tcp_ = nullptr;   // owned by http_ once bound
    QString error_;
};
