#pragma once

#include "metrics/guarded_tcp_server.h"
#include "metrics/metrics_address.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Serves GET and HEAD /metrics over HTTP/1.1 in the program's own event
// loop. The page is built on each request from what the polls have told, in
// microseconds, so a scrape never holds up a poll. Other paths get 404,
// other methods on the page 405.
//
// A connection's requests are answered one at a time, one per turn of the
// event loop, and the next is read only once the answer before it is in
// the kernel's hands: what this program holds for a client is its unread
// request head and at most one answer. A client that sends more requests
// while the kernel cannot take its answers, because it does not read them,
// is dropped. Together with the guarded listening socket's limits, no client
// can make the program hold much or keep a scrape out.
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
    // With ErrorText: the address and what to do, in Hungarian.
    QString ErrorDetail() const { return detail_; }
    int OpenConnections() const;
    // What the open connections hold in this process, in bytes.
    qint64 BufferedBytes() const;

private:
    void Accept();

    PageSource page_;
    GuardedTcpServer::Limits limits_;
    std::unique_ptr<GuardedTcpServer> tcp_;
    QString error_;
    QString detail_;
};
