#pragma once

#include "http/guarded_tcp_server.h"
#include "http/http_answer.h"
#include "http/http_request.h"
#include "http/listen_address.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <atomic>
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
// Who sent a request, for a handler that shares its work out fairly and
// drops what nobody waits for any more.
struct HttpClient {
    QHostAddress address;
    // Set, on the server's thread, once the connection has gone: any answer
    // would be dropped. Other threads may read it.
    std::shared_ptr<const std::atomic<bool>> gone;
    // Makes the connection the first to go when the server needs room:
    // for one that waits only to be refused.
    std::function<void()> expendable;
};

class HttpServer : public QObject {
    Q_OBJECT
public:
    // Called once per answer; a reply that comes after the connection has
    // gone is dropped.
    using Reply = std::function<void(HttpAnswer)>;
    // Called for every whole request head, with who sent it and how to
    // answer it: at once, or later from the same thread. For HEAD the
    // server sends the answer's head alone.
    using Handler = std::function<void(const HttpRequestHead& request, const HttpClient& client, Reply reply)>;

    explicit HttpServer(Handler handler, GuardedTcpServer::Limits limits = {}, QObject* parent = nullptr);
    ~HttpServer() override;

    // False, with ErrorText() set, when the address cannot be listened on.
    // With a TLS context every connection speaks TLS, and one that does
    // not complete its handshake is dropped.
    bool listen(const ListenAddress& where, std::shared_ptr<const TlsContext> tls = nullptr);
    // Connections accepted from now on speak TLS with this context, or
    // plain HTTP without one; those open keep theirs.
    void setTls(std::shared_ptr<const TlsContext> tls);
    quint16 port() const;
    QString errorText() const { return error_; }
    // With ErrorText: the address and what to do, in Hungarian.
    QString errorDetail() const { return detail_; }
    int openConnections() const;
    // What the open connections hold in this process, in bytes.
    qint64 bufferedBytes() const;
    // The TLS relay's state, while TLS has been asked for (tests, benchmarks).
    const TlsRelay* relay() const { return tcp_ ? tcp_->relay() : nullptr; }

private:
    void accept();

    Handler handler_;
    GuardedTcpServer::Limits limits_;
    std::unique_ptr<GuardedTcpServer> tcp_;
    QString error_;
    QString detail_;
};
