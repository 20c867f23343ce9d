#include "http/http_server.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTcpSocket>

#include <sys/socket.h>

namespace {

// The date every answer carries, in the one form HTTP servers send.
QByteArray HttpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// headOnly: HEAD, the body's length without the body.
QByteArray Encode(const HttpAnswer& answer, bool headOnly, bool close)
{
    QByteArray bytes;
    bytes.reserve(256 + (headOnly ? 0 : answer.body.size()));
    bytes += "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + HttpReason(answer.status) + "\r\n";
    bytes += "Date: " + HttpDate() + "\r\n";
    bytes += "Content-Type: " + answer.contentType + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    for (const auto& [name, value] : answer.fields)
        bytes += name + ": " + value + "\r\n";
    if (close)
        bytes += "Connection: close\r\n";
    bytes += "\r\n";
    if (!headOnly)
        bytes += answer.body;
    return bytes;
}

// What a closing connection still reads from its client and drops. Closing
// a socket with unread bytes makes the kernel reset the connection, and a
// client told of the reset may lose the answer before it; a client that
// keeps sending past this much is reset all the same.
constexpr qint64 MaxDiscardedBytes = 64 * 1024;

// The largest request body taken: the API's commands are a few fields.
constexpr qint64 MaxBodyBytes = 8 * 1024;

// One client's connection. Its socket owns it.
class HttpConnection final : public QObject {
public:
    HttpConnection(QTcpSocket* socket, const HttpServer::Handler& handler, qint64 maxHeadBytes, HttpClient client)
        : QObject(socket), socket_(socket), handler_(handler), maxHeadBytes_(maxHeadBytes),
          gone_(std::make_shared<std::atomic<bool>>(false)), client_(std::move(client))
    {
        client_.gone = gone_;
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::arrived);
        connect(socket, &QTcpSocket::bytesWritten, this, &HttpConnection::written);
        connect(socket, &QTcpSocket::disconnected, this, [this] { *gone_ = true; });
    }
    ~HttpConnection() override { *gone_ = true; }

private:
    enum class Phase {
        Reading,     // waiting for a whole request head
        Waiting,     // the handler has the request and has not answered yet
        Answering,   // an answer is not yet all in the kernel's hands
        Closing,     // the last answer goes out, then the connection ends
    };

    void arrived()
    {
        if (phase_ == Phase::Closing) {
            discard();
            return;
        }
        // A client that does not take its answers yet sends more requests
        // is dropped before it fills the kernel's buffers on both sides.
        // One that merely reads slowly sends nothing until it has its page.
        if (phase_ == Phase::Answering && socket_->bytesToWrite() > 0) {
            socket_->abort();
            return;
        }
        serve();
    }

    void serve()
    {
        if (phase_ != Phase::Reading || socket_->bytesAvailable() == 0)
            return;
        // The head is parsed where the socket keeps it: the socket reads
        // ahead no more than a head may take, so what a client sent beyond
        // it waits in the kernel, and the next request is not read at all
        // while this one's answer waits.
        const QByteArray buffered = socket_->peek(maxHeadBytes_);
        const HttpRequestHead head = ParseRequestHead(buffered, maxHeadBytes_);
        switch (head.state) {
        case HttpRequestHead::State::Incomplete:
            return;   // the rest comes with readyRead, or the guard's deadline ends the wait
        case HttpRequestHead::State::Refused:
            send(HttpRefusal(head.refusal), false, true);
            return;
        case HttpRequestHead::State::Complete:
            break;
        }
        // A body is read whole before the handler sees the request, and
        // only a small one with its length given: it must fit in what the
        // socket reads ahead, so it is bounded like the head, and a client
        // that sends it slowly is dropped at the connection's deadline
        // like one that sends its head slowly. Nothing waits for it but
        // this connection.
        // A body without a length is never read: the handler sees the head
        // alone (flagged chunked) and the connection ends after its answer.
        HttpRequestHead request = head;
        if (!head.chunked && (head.contentLength > MaxBodyBytes || head.size + head.contentLength > maxHeadBytes_)) {
            send(HttpRefusal(413), false, true);
            return;
        }
        if (!head.chunked && buffered.size() < head.size + head.contentLength)
            return;   // the rest comes with readyRead, or the deadline ends the wait
        const qint64 taken = head.chunked ? 0 : head.contentLength;
        request.body = buffered.sliced(head.size, taken);
        socket_->skip(head.size + taken);
        // After a body the connection carries no other request: a client
        // that got its length wrong cannot have the rest taken for one.
        const bool close = !head.keepAlive || head.hasBody;
        const bool headOnly = head.method == "HEAD";
        phase_ = Phase::Waiting;
        ++requests_;
        QPointer<HttpConnection> self(this);
        handler_(request, client_, [self, number = requests_, headOnly, close](HttpAnswer answer) {
            if (self && self->phase_ == Phase::Waiting && self->requests_ == number)
                self->send(answer, headOnly, close);
        });
    }

    void send(const HttpAnswer& answer, bool headOnly, bool close)
    {
        phase_ = close ? Phase::Closing : Phase::Answering;
        socket_->write(Encode(answer, headOnly, close));
        // Handed to the kernel now: if it takes it all, Written() goes on
        // at once. If it cannot and more requests are already waiting,
        // the client is not reading: drop it.
        socket_->flush();
        if (phase_ == Phase::Answering && socket_->bytesToWrite() > 0 && socket_->bytesAvailable() > 0) {
            socket_->abort();
            return;
        }
        if (socket_->bytesToWrite() == 0)
            QMetaObject::invokeMethod(this, [this] { written(); }, Qt::QueuedConnection);
    }

    void written()
    {
        if (socket_->bytesToWrite() > 0)
            return;
        if (phase_ == Phase::Closing) {
            endOutput();
            return;
        }
        if (phase_ != Phase::Answering)
            return;
        phase_ = Phase::Reading;
        // The next request in a later turn of the event loop: a client with
        // many requests queued shares the loop with the polls' timers.
        QMetaObject::invokeMethod(this, [this] { serve(); }, Qt::QueuedConnection);
    }

    // The last answer is all in the kernel: the client sees the end of the
    // stream after it, and the connection ends when the client closes its
    // side, or the guard's deadline comes.
    void endOutput()
    {
        if (outputEnded_)
            return;
        outputEnded_ = true;
        // For TLS, the relay sends the closing message when it sees this.
        ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
        discard();
    }

    void discard()
    {
        const qint64 unread = socket_->bytesAvailable();
        discarded_ += unread;
        socket_->skip(unread);
        if (discarded_ > MaxDiscardedBytes)
            socket_->abort();
    }

    QTcpSocket* socket_;
    const HttpServer::Handler& handler_;
    qint64 maxHeadBytes_;
    Phase phase_ = Phase::Reading;
    quint64 requests_ = 0;
    bool outputEnded_ = false;
    qint64 discarded_ = 0;
    std::shared_ptr<std::atomic<bool>> gone_;
    HttpClient client_;
};

}  // namespace

HttpServer::HttpServer(Handler handler, GuardedTcpServer::Limits limits, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), limits_(limits)
{
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(const ListenAddress& where, std::shared_ptr<const TlsContext> tls)
{
    auto tcp = std::make_unique<GuardedTcpServer>(limits_, std::move(tls));
    if (!tcp->listen(where.address, where.port)) {
        error_ = tcp->errorString();
        detail_ = ListenFailureDetail(where, tcp->serverError());
        return false;
    }
    tcp_ = std::move(tcp);
    // Told for every connection made ready, TLS ones from the relay included.
    connect(tcp_.get(), &QTcpServer::pendingConnectionAvailable, this, &HttpServer::accept);
    return true;
}

void HttpServer::accept()
{
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        HttpClient client;
        client.address = tcp_->peerOf(socket);
        QPointer<GuardedTcpServer> tcp(tcp_.get());
        QPointer<QTcpSocket> held(socket);
        client.expendable = [tcp, held] {
            if (tcp && held)
                tcp->demote(held);
        };
        new HttpConnection(socket, handler_, limits_.readBufferBytes, std::move(client));
    }
}

void HttpServer::setTls(std::shared_ptr<const TlsContext> tls)
{
    if (tcp_)
        tcp_->setTls(std::move(tls));
}

quint16 HttpServer::port() const
{
    return tcp_ ? tcp_->serverPort() : 0;
}

int HttpServer::openConnections() const
{
    return tcp_ ? tcp_->openConnections() : 0;
}

qint64 HttpServer::bufferedBytes() const
{
    return tcp_ ? tcp_->bufferedBytes() : 0;
}
