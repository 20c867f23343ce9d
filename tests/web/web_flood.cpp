#include "web_flood.h"

#include <QElapsedTimer>
#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A connected socket from source to 127.0.0.1:port, with time-outs on its
// reads and writes; -1 when it cannot connect.
int Connect(quint16 port, const char* source, int timeoutMs)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // timeval wants seconds and microseconds: 1500 ms becomes 1 s and 500000 us. On Linux the send
    // time-out bounds connect() as well.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // The port stays 0, so the kernel picks a free one; binding to source makes the server see
    // that address as its peer.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Ends a connection with a reset: a flooding client leaves no TIME_WAIT
// behind, so its loop never runs out of ports.
void Drop(int fd)
{
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

// The caller owns the context and frees it with SSL_CTX_free.
SSL_CTX* ClientContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // Every handshake a whole one, as from a new client.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    return context;
}

// Reads until the whole answer (its head and Content-Length bytes), the end
// of the stream, or a time-out; what came.
template <typename ReadSome>
QByteArray ReadAnswer(ReadSome readSome)
{
    QByteArray received;
    char buffer[16384];
    for (;;) {
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end >= 0) {
            // Stays 0 without a Content-Length line: such an answer counts as whole once its head
            // has ended.
            qsizetype length = 0;
            for (const QByteArray& line : received.first(end).split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.sliced(15).trimmed().toLongLong();
            // The 4 is the blank line's "\r\n\r\n": a head of 100 bytes with a length of 250 is
            // whole at 354.
            if (received.size() >= end + 4 + length)
                return received;
        }
        const int read = readSome(buffer, int(sizeof buffer));
        // 0 is the end of the stream, less an error or a time-out; the part that came is returned,
        // and TimedRequest checks it for completeness itself.
        if (read <= 0)
            return received;
        received.append(buffer, read);
    }
}

// The stop flag is looked at between connections, so a client finishes the exchange under way
// before its thread ends.
void RunClient(FloodKind kind, quint16 port, const char* source, QByteArray request,
               std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<quint64>> connections)
{
    // The flood's clients stand for hosts elsewhere on the network: here
    // they share the processors with the program and the test's agent, so
    // they yield them first.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    SSL_CTX* context = ClientContext();
    while (!stop->load()) {
        const int fd = Connect(port, source, 1000);
        if (fd < 0) {
            ::usleep(1000);
            continue;
        }
        // Counted once connected, before a byte is exchanged: a handshake that fails later still
        // counts.
        ++*connections;
        switch (kind) {
        case FloodKind::PlainToTls: {
            const QByteArray get = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            ::send(fd, get.constData(), size_t(get.size()), MSG_NOSIGNAL);
            ReadAnswer([fd](char* buffer, int size) { return int(::recv(fd, buffer, size_t(size), 0)); });
            break;
        }
        case FloodKind::Handshakes:
        case FloodKind::RequestTls: {
            SSL* ssl = SSL_new(context);
            SSL_set_fd(ssl, fd);
            if (SSL_connect(ssl) == 1 && kind == FloodKind::RequestTls) {
                SSL_write(ssl, request.constData(), int(request.size()));
                ReadAnswer([ssl](char* buffer, int size) { return SSL_read(ssl, buffer, size); });
            }
            // Frees the TLS state but leaves the descriptor open, since SSL_set_fd does not hand
            // over its ownership; Drop closes it below.
            SSL_free(ssl);
            // The error queue belongs to the thread, so a failed handshake's entries would carry
            // over into the next connection.
            ERR_clear_error();
            break;
        }
        case FloodKind::RequestPlain:
        case FloodKind::RequestAndLeave:
            ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
            if (kind == FloodKind::RequestPlain)
                ReadAnswer([fd](char* buffer, int size) { return int(::recv(fd, buffer, size_t(size), 0)); });
            break;
        }
        Drop(fd);
    }
    SSL_CTX_free(context);
}

}  // namespace

// Each thread gets its own copy of request, but of source just the pointer: the string must
// outlive the threads.
Flood::Flood(FloodKind kind, int clients, quint16 port, const char* source, QByteArray request)
    : stop_(std::make_shared<std::atomic<bool>>(false)), connections_(std::make_shared<std::atomic<quint64>>(0))
{
    // OpenSSL writes with write(2): a connection the server has dropped
    // must fail the write, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < clients; ++i)
        threads_.emplace_back(RunClient, kind, port, source, request, stop_, connections_);
}

// Destroying a joinable std::thread ends the process, so the threads are joined first; after an
// earlier stop() this finds nothing left to join.
Flood::~Flood()
{
    stop();
}

void Flood::stop()
{
    *stop_ = true;
    for (std::thread& thread : threads_)
        if (thread.joinable())
            thread.join();
}

// A failure at any step returns status 0 and ms 0. The time-out applies to each socket call, not
// to the exchange as a whole.
TimedAnswer TimedRequest(quint16 port, bool tls, const QByteArray& request, int timeoutMs)
{
    ::signal(SIGPIPE, SIG_IGN);
    TimedAnswer answer;
    QElapsedTimer since;
    since.start();
    const int fd = Connect(port, "127.0.0.1", timeoutMs);
    if (fd < 0)
        return answer;
    QByteArray received;
    if (tls) {
        SSL_CTX* context = ClientContext();
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.constData(), int(request.size())) > 0)
            received = ReadAnswer([ssl](char* buffer, int size) { return SSL_read(ssl, buffer, size); });
        SSL_free(ssl);
        SSL_CTX_free(context);
        ERR_clear_error();
    } else {
        if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size())
            received = ReadAnswer([fd](char* buffer, int size) { return int(::recv(fd, buffer, size_t(size), 0)); });
    }
    ::close(fd);
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0 || !received.startsWith("HTTP/1.1 "))
        return answer;
    answer.head = received.first(end);
    answer.body = received.sliced(end + 4);
    for (const QByteArray& line : answer.head.split('\n'))
        if (line.toLower().startsWith("content-length:") && answer.body.size() < line.sliced(15).trimmed().toLongLong())
            return answer;   // cut short
    // "HTTP/1.1 " takes 9 characters, so "HTTP/1.1 200 OK" gives 200.
    answer.status = received.mid(9, 3).toInt();
    answer.ms = since.elapsed();
    return answer;
}

// The space after the name keeps out longer names and samples with labels: "polls 12" matches
// "polls", "polls_total 12" does not. An empty page, as after a failed request, gives -1.
double SampleOf(const QByteArray& page, const QByteArray& name)
{
    for (const QByteArray& line : page.split('\n'))
        if (line.startsWith(name + ' '))
            return line.sliced(name.size() + 1).trimmed().toDouble();
    return -1;
}

qint64 ResidentKib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.sliced(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}
