#pragma once

#include "metrics/guarded_tcp_server.h"
#include "metrics/http_answer.h"
#include "metrics/http_request.h"
#include "metrics/metrics_address.h"

#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Serves read-only pages over HTTP/1.1 (or HTTPS) in the program's own
// event loop; what each request gets is the handler's business.
//
// A connection's requests are answered one at a time, one per turn of the
// event loop, and the next is read only once the answer before it is in
// the kernel's hands: what this program holds for a client is its unread
// request head and at most one answer. A client that sends more requests
// while the kernel cannot take its answers, because it does not read them,
// is dropped. Together with the guarded listening socket's limits, no client
// can make the program hold much or keep another one out.
class HttpServer : public QObject {
    Q_OBJECT
public:
    // Called once per answer; a reply that comes after the connection has
    // gone is dropped.
    using Reply = std::function<void(HttpAnswer)>;
    // Called for every whole request head, with how to answer it: at once,
    // or later from the same thread. For HEAD the server sends the answer's
    // head alone.
    using Handler = std::function<void(const HttpRequestHead& request, Reply reply)>;

    explicit HttpServer(Handler handler, GuardedTcpServer::Limits limits = {}, QObject* parent = nullptr);
    ~HttpServer() override;

    // False, with ErrorText() set, when the address cannot be listened on.
    // With a TLS configuration every connection speaks TLS, and one that
    // does not complete its handshake is dropped.
    bool Listen(const MetricsAddress& where, const std::optional<QSslConfiguration>& tls = std::nullopt);
    // Connections accepted from now on speak TLS with this configuration,
    // or plain HTTP without one; those open keep theirs.
    void SetTls(const std::optional<QSslConfiguration>& tls);
    quint16 Port() const;
    QString ErrorText() const { return error_; }
    // With ErrorText: the address and what to do, in Hungarian.
    QString ErrorDetail() const { return detail_; }
    int OpenConnections() const;
    // What the open connections hold in this process, in bytes.
    qint64 BufferedBytes() const;

private:
    void Accept();

    Handler handler_;
    GuardedTcpServer::Limits limits_;
    std::unique_ptr<GuardedTcpServer> tcp_;
    QString error_;
    QString detail_;
};
