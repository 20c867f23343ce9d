#include "metrics/metrics_server.h"

#include "metrics/exposition.h"
#include "metrics/http_request.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>

#include <sys/socket.h>

namespace {

const char* Reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

// The date every answer carries, in the one form HTTP servers send.
QByteArray HttpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

struct Answer {
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    bool headOnly = false;   // HEAD: the body's length without the body
    bool close = false;
    bool allowHeader = false;
};

QByteArray Encode(const Answer& answer)
{
    QByteArray bytes;
    bytes.reserve(160 + (answer.headOnly ? 0 : answer.body.size()));
    bytes += "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + Reason(answer.status) + "\r\n";
    bytes += "Date: " + HttpDate() + "\r\n";
    bytes += "Content-Type: " + answer.contentType + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (answer.allowHeader)
        bytes += "Allow: GET, HEAD\r\n";
    if (answer.close)
        bytes += "Connection: close\r\n";
    bytes += "\r\n";
    if (!answer.headOnly)
        bytes += answer.body;
    return bytes;
}

Answer Refusal(int status, bool close)
{
    Answer answer;
    answer.status = status;
    answer.body = QByteArray(Reason(status)) + '\n';
    answer.close = close;
    return answer;
}

// What a closing connection still reads from its client and drops. Closing
// a socket with unread bytes makes the kernel reset the connection, and a
// client told of the reset may lose the answer before it; a client that
// keeps sending past this much is reset all the same.
constexpr qint64 MaxDiscardedBytes = 64 * 1024;

// One client's connection. Its socket owns it.
class MetricsConnection final : public QObject {
public:
    MetricsConnection(QTcpSocket* socket, const MetricsServer::PageSource& page, qint64 maxHeadBytes)
        : QObject(socket), socket_(socket), page_(page), maxHeadBytes_(maxHeadBytes)
    {
        connect(socket, &QTcpSocket::readyRead, this, &MetricsConnection::Arrived);
        connect(socket, &QTcpSocket::bytesWritten, this, &MetricsConnection::Written);
    }

private:
    enum class Phase {
        Reading,     // waiting for a whole request head
        Answering,   // an answer is not yet all in the kernel's hands
        Closing,     // the last answer goes out, then the connection ends
    };

    void Arrived()
    {
        if (phase_ == Phase::Closing) {
            Discard();
            return;
        }
        // A client that does not take its answers yet sends more requests
        // is dropped before it fills the kernel's buffers on both sides.
        // One that merely reads slowly sends nothing until it has its page.
        if (phase_ == Phase::Answering && socket_->bytesToWrite() > 0) {
            socket_->abort();
            return;
        }
        Serve();
    }

    void Serve()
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
            Send(Refusal(head.refusal, true));
            return;
        case HttpRequestHead::State::Complete:
            socket_->skip(head.size);
            Send(Respond(head));
            return;
        }
    }

    Answer Respond(const HttpRequestHead& head) const
    {
        // A body is never read, so after one the connection cannot carry
        // another request.
        const bool close = !head.keepAlive || head.hasBody;
        if (head.path != "/metrics")
            return Refusal(404, close);
        const bool get = head.method == "GET";
        if (!get && head.method != "HEAD") {
            Answer answer = Refusal(405, close);
            answer.allowHeader = true;
            return answer;
        }
        Answer answer;
        answer.contentType = ExpositionContentType;
        answer.body = page_();
        answer.headOnly = !get;
        answer.close = close;
        return answer;
    }

    void Send(const Answer& answer)
    {
        phase_ = answer.close ? Phase::Closing : Phase::Answering;
        socket_->write(Encode(answer));
        // Handed to the kernel now: if it takes it all, Written() goes on
        // at once. If it cannot and more requests are already waiting,
        // the client is not reading: drop it.
        socket_->flush();
        if (phase_ == Phase::Answering && socket_->bytesToWrite() > 0 && socket_->bytesAvailable() > 0)
            socket_->abort();
    }

    void Written()
    {
        if (socket_->bytesToWrite() > 0)
            return;
        if (phase_ == Phase::Closing) {
            EndOutput();
            return;
        }
        if (phase_ != Phase::Answering)
            return;
        phase_ = Phase::Reading;
        // The next request in a later turn of the event loop: a client with
        // many requests queued shares the loop with the polls' timers.
        QMetaObject::invokeMethod(this, [this] { Serve(); }, Qt::QueuedConnection);
    }

    // The last answer is all in the kernel: the client sees the end of the
    // stream after it, and the connection ends when the client closes its
    // side, or the guard's deadline comes.
    void EndOutput()
    {
        if (outputEnded_)
            return;
        outputEnded_ = true;
        ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
        Discard();
    }

    void Discard()
    {
        const qint64 unread = socket_->bytesAvailable();
        discarded_ += unread;
        socket_->skip(unread);
        if (discarded_ > MaxDiscardedBytes)
            socket_->abort();
    }

    QTcpSocket* socket_;
    const MetricsServer::PageSource& page_;
    qint64 maxHeadBytes_;
    Phase phase_ = Phase::Reading;
    bool outputEnded_ = false;
    qint64 discarded_ = 0;
};

}  // namespace

MetricsServer::MetricsServer(PageSource page, GuardedTcpServer::Limits limits, QObject* parent)
    : QObject(parent), page_(std::move(page)), limits_(limits)
{
}

MetricsServer::~MetricsServer() = default;

bool MetricsServer::Listen(const MetricsAddress& where)
{
    auto tcp = std::make_unique<GuardedTcpServer>(limits_);
    if (!tcp->listen(where.address, where.port)) {
        error_ = tcp->errorString();
        detail_ = ListenFailureDetail(where, tcp->serverError());
        return false;
    }
    tcp_ = std::move(tcp);
    connect(tcp_.get(), &QTcpServer::newConnection, this, &MetricsServer::Accept);
    return true;
}

void MetricsServer::Accept()
{
    while (QTcpSocket* socket = tcp_->nextPendingConnection())
        new MetricsConnection(socket, page_, limits_.readBufferBytes);
}

quint16 MetricsServer::Port() const
{
    return tcp_ ? tcp_->serverPort() : 0;
}

int MetricsServer::OpenConnections() const
{
    return tcp_ ? tcp_->OpenConnections() : 0;
}

qint64 MetricsServer::BufferedBytes() const
{
    return tcp_ ? tcp_->BufferedBytes() : 0;
}
