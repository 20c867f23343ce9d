/*
 * Speaks TLS with clients on a thread of its own and exchanges the plain bytes over a local socket
 * pair, so the code that answers requests sees an ordinary socket. take() queues an accepted
 * descriptor to the worker, which wraps it in a session; when the handshake succeeds, the session
 * keeps one end of the pair and the other travels back to the relay's thread, to deliver_. The
 * session then copies both ways until a side ends, its lifetime runs out or a limit pushes it out.
 * Sessions live in the worker's thread alone; the counters are what both sides share.
 */
#include "http/tls_relay.h"

#include "http/background_thread.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QHash>
#include <QTimer>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <list>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What each side holds for the other at most, the client's plain bytes
// (a request head fits) and an answer's slice to encrypt.
constexpr int BufferBytes = 16 * 1024;
// What a closing connection still reads from its client and drops.
constexpr qint64 MaxDiscardedRelayBytes = 64 * 1024;
// How often the deadlines are looked at.
constexpr int TickMs = 200;

// The steady clock, so that setting the system's time neither ends sessions early nor keeps them
// longer.
qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A descriptor in flight between the threads: closed if it never arrives.
struct OwnedDescriptor {
    explicit OwnedDescriptor(int fd) : fd(fd) {}
    ~OwnedDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Hands the descriptor over: the destructor then closes nothing, and the caller must.
    int release()
    {
        const int taken = fd;
        fd = -1;
        return taken;
    }
    int fd;
};

// A null address when the client has already gone. Such clients then count as one address when a
// victim is chosen.
QHostAddress PeerOf(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

}  // namespace

class TlsSession;

// Owns the sessions and runs them in the relay's thread. A descriptor enters through add();
// sessions call back through relayed() when their handshake is done and through closed() when they
// end.
class TlsRelayWorker final : public QObject {
public:
    using ToOwner = std::function<void(int descriptor, const QHostAddress& peer)>;

    TlsRelayWorker(TlsRelay::Limits limits, std::shared_ptr<TlsRelay::Counters> counters, ToOwner toOwner)
        : limits_(limits), counters_(std::move(counters)), toOwner_(std::move(toOwner)), ticker_(this)
    {
    }
    ~TlsRelayWorker() override;

    // In the worker's thread, once it runs.
    void begin()
    {
        connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
        // Started here and not in the constructor: a QTimer must be started in the thread it lives
        // in, and this one moves there with the worker, its parent.
        ticker_.start(TickMs);
    }

    void add(int fd, const std::shared_ptr<const TlsContext>& context);
    void relayed(TlsSession* session, int localEnd, const QHostAddress& peer);
    void closed();

    const TlsRelay::Limits& limits() const { return limits_; }
    TlsRelay::Counters& counters() { return *counters_; }

private:
    void tick();
    void sweep();
    // The oldest session of the address that holds the most of the kind.
    // *mine: how many of the kind peer holds, *most: the most one holds.
    TlsSession* victim(bool handshaking, const QHostAddress& peer, int* mine, int* most);

    TlsRelay::Limits limits_;
    std::shared_ptr<TlsRelay::Counters> counters_;
    ToOwner toOwner_;
    QTimer ticker_;
    std::list<std::unique_ptr<TlsSession>> sessions_;   // oldest first
    bool sweepQueued_ = false;
};

// One client's connection: its handshake, then the copying both ways.
class TlsSession {
public:
    // A session only moves forward through these, and can reach Closed from each of the others.
    // Handshaking is counted in counters().handshaking, Relaying and Ending both in
    // counters().relayed, so a change of state must move the count with it.
    enum class State { Handshaking, Relaying, Ending, Closed };

    // Takes over fd and ssl, which close() releases. Both deadlines run from here, so the
    // handshake's time is part of the lifetime.
    TlsSession(TlsRelayWorker& worker, int fd, SSL* ssl, std::shared_ptr<const TlsContext> context)
        : worker_(worker), context_(std::move(context)), net_(fd), ssl_(ssl), peer_(PeerOf(fd)),
          netRead_(fd, QSocketNotifier::Read), netWrite_(fd, QSocketNotifier::Write),
          deadline_(NowMs() + worker.limits().handshakeMs), end_(NowMs() + worker.limits().lifetimeMs)
    {
        SSL_set_fd(ssl_, fd);
        // A socket is writable nearly all the time, so this notifier would fire without pause if
        // it were on with nothing to write.
        netWrite_.setEnabled(false);
        QObject::connect(&netRead_, &QSocketNotifier::activated, [this] { pump(); });
        QObject::connect(&netWrite_, &QSocketNotifier::activated, [this] { pump(); });
        ++worker_.counters().handshaking;
    }
    ~TlsSession() { close(); }

    State phase() const { return state_; }
    const QHostAddress& peer() const { return peer_; }

    // Each notifier leads here. The tests follow one another without else, so one call can go from
    // the handshake into relaying and on to ending: the client's first request may already sit
    // decrypted or buffered inside OpenSSL, where no socket event would announce it.
    void pump()
    {
        if (state_ == State::Handshaking)
            handshake();
        if (state_ == State::Relaying)
            relay();
        if (state_ == State::Ending)
            drainClient();
    }

    void checkTime(qint64 now)
    {
        // The handshake is held to both deadlines, the later states to the lifetime alone.
        if ((state_ == State::Handshaking && now >= deadline_) || (state_ != State::Closed && now >= end_))
            fail();
    }

    // Ends the connection as a failure of its client.
    void fail()
    {
        if (state_ == State::Handshaking)
            ++worker_.counters().failed;
        close();
    }

    // Releases everything the session holds, once: a second call returns at the first test, so the
    // counters drop only once. The object itself stays in the worker's list until the sweep,
    // because the caller may still be running one of its methods.
    void close()
    {
        if (state_ == State::Closed)
            return;
        if (state_ == State::Handshaking)
            --worker_.counters().handshaking;
        else
            --worker_.counters().relayed;
        state_ = State::Closed;
        // The notifiers stop before the descriptors are closed, since the kernel may give the same
        // numbers to new connections at once.
        netRead_.setEnabled(false);
        netWrite_.setEnabled(false);
        localRead_.reset();
        localWrite_.reset();
        SSL_free(ssl_);
        ssl_ = nullptr;
        ::close(net_);
        if (local_ >= 0)
            ::close(local_);
        local_ = -1;
        toLocal_.clear();
        toClient_.clear();
        worker_.closed();
    }

private:
    // Takes the handshake as far as the bytes at hand allow and returns; the next socket event
    // continues it through pump().
    void handshake()
    {
        // OpenSSL's error queue belongs to the thread, which all sessions share. An entry left by
        // another session would make SSL_get_error() report a failure here.
        ERR_clear_error();
        const int result = SSL_accept(ssl_);
        if (result == 1) {
            startRelay();
            return;
        }
        switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
            want(true, false);
            return;
        case SSL_ERROR_WANT_WRITE:
            want(false, true);
            return;
        default:
            // No TLS, a refused certificate, a broken record: this client
            // loses its own connection.
            ERR_clear_error();
            fail();
            return;
        }
    }

    void startRelay()
    {
        int pair[2];
        // Both ends are made non-blocking. If this fails, the state is still Handshaking, so
        // fail() counts it as a failed handshake.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
            fail();
            return;
        }
        --worker_.counters().handshaking;
        ++worker_.counters().relayed;
        state_ = State::Relaying;
        local_ = pair[0];
        localRead_ = std::make_unique<QSocketNotifier>(local_, QSocketNotifier::Read);
        localWrite_ = std::make_unique<QSocketNotifier>(local_, QSocketNotifier::Write);
        localWrite_->setEnabled(false);
        QObject::connect(localRead_.get(), &QSocketNotifier::activated, [this] { pump(); });
        QObject::connect(localWrite_.get(), &QSocketNotifier::activated, [this] { pump(); });
        // The far end now belongs to the receiver; this session must not close it. State, counters
        // and notifiers are set first, because this call may look through the sessions for one to
        // close.
        worker_.relayed(this, pair[1], peer_);
    }

    // Copies both ways until a whole pass moves nothing, then turns on the notifiers for whatever
    // stopped it. Each direction has one buffer of at most BufferBytes, and a full one stops the
    // reading that feeds it, so a slow side holds back the other instead of growing memory.
    void relay()
    {
        char buffer[BufferBytes];
        bool wantNetRead = false;
        bool wantNetWrite = false;
        bool wantLocalRead = false;
        for (bool moved = true; moved && state_ == State::Relaying;) {
            moved = false;
            // The client's bytes, decrypted, while there is room for them.
            while (!clientEnded_ && toLocal_.size() < BufferBytes) {
                ERR_clear_error();
                // Only as much as there is room for: with 10000 bytes waiting, 6384 are asked for.
                // What is left of a decrypted record stays inside OpenSSL for a later call.
                const int read = SSL_read(ssl_, buffer, int(BufferBytes - toLocal_.size()));
                if (read > 0) {
                    toLocal_.append(buffer, read);
                    moved = true;
                    continue;
                }
                const int error = SSL_get_error(ssl_, read);
                if (error == SSL_ERROR_WANT_READ)
                    wantNetRead = true;
                else if (error == SSL_ERROR_WANT_WRITE)
                    wantNetWrite = true;
                else
                    clientEnded_ = true;   // its closing message, its end of stream or an error
                ERR_clear_error();
                break;
            }
            if (!toLocal_.isEmpty()) {
                // Without MSG_NOSIGNAL, writing to an end that has closed would raise SIGPIPE,
                // which by default ends the process.
                const ssize_t sent = ::send(local_, toLocal_.constData(), size_t(toLocal_.size()), MSG_NOSIGNAL);
                if (sent > 0) {
                    toLocal_.remove(0, sent);
                    moved = true;
                } else if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    close();   // the server's side has gone
                    return;
                }
            }
            // What the client sent before its end is passed on first; only an empty buffer lets
            // the session close.
            if (clientEnded_ && toLocal_.isEmpty()) {
                // Nothing more can reach the client: the server's side
                // sees the end of its stream.
                close();
                return;
            }

            // The server's answer, encrypted, a slice at a time.
            if (toClient_.isEmpty() && !localEnded_) {
                // A new slice is read only when the last one has been encrypted in full. Zero
                // means the server closed its end, and an error other than "nothing yet" is
                // treated the same way.
                const ssize_t read = ::recv(local_, buffer, sizeof buffer, 0);
                if (read > 0) {
                    toClient_ = QByteArray(buffer, read);
                    moved = true;
                } else if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    wantLocalRead = true;
                } else {
                    localEnded_ = true;
                }
            }
            if (!toClient_.isEmpty()) {
                ERR_clear_error();
                // After a WANT result OpenSSL expects the same bytes again. toClient_ keeps them,
                // as it is cut only by what was written and refilled only when empty.
                const int written = SSL_write(ssl_, toClient_.constData(), int(toClient_.size()));
                if (written > 0) {
                    toClient_.remove(0, written);
                    moved = true;
                } else {
                    const int error = SSL_get_error(ssl_, written);
                    ERR_clear_error();
                    if (error == SSL_ERROR_WANT_WRITE) {
                        wantNetWrite = true;
                    } else if (error == SSL_ERROR_WANT_READ) {
                        wantNetRead = true;
                    } else {
                        close();
                        return;
                    }
                }
            }
            // localEnded_ alone is not enough: the last slice may still wait to be encrypted.
            // beginEnding() sets the notifiers itself, so the code after the loop is skipped.
            if (localEnded_ && toClient_.isEmpty()) {
                beginEnding();
                return;
            }
        }
        if (state_ != State::Relaying)
            return;
        // Reading from the client waits while its bytes wait for the server.
        want(wantNetRead && toLocal_.size() < BufferBytes, wantNetWrite);
        // While a slice waits for the client, the server's bytes stay in the socket pair, which
        // fills and slows the server down.
        localRead_->setEnabled(wantLocalRead && toClient_.isEmpty());
        localWrite_->setEnabled(!toLocal_.isEmpty());
    }

    // The server has said all: TLS's closing message, then the client's
    // end of the stream is waited for, so the kernel does not reset the
    // connection under the answer's last bytes.
    void beginEnding()
    {
        state_ = State::Ending;
        localRead_.reset();
        localWrite_.reset();
        ::close(local_);
        // Marked as gone, so that close() does not close the number a second time when it may
        // already belong to another descriptor.
        local_ = -1;
        ERR_clear_error();
        // Called once, to send the closing message; the client's own is not waited for as TLS,
        // only read as raw bytes and dropped.
        SSL_shutdown(ssl_);
        ERR_clear_error();
        ::shutdown(net_, SHUT_WR);
        want(true, false);
    }

    // Reads the socket directly, past OpenSSL, since nothing is kept. With full reads of 4096
    // bytes, sixteen reach the 65536 allowed and the seventeenth closes the connection.
    void drainClient()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t read = ::recv(net_, buffer, sizeof buffer, 0);
            if (read > 0) {
                discarded_ += read;
                if (discarded_ > MaxDiscardedRelayBytes) {
                    close();
                    return;
                }
                continue;
            }
            if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            // Zero is the client's end of stream, the expected finish; an error ends the session
            // as well.
            close();
            return;
        }
    }

    void want(bool read, bool write)
    {
        netRead_.setEnabled(read);
        netWrite_.setEnabled(write);
    }

    TlsRelayWorker& worker_;
    std::shared_ptr<const TlsContext> context_;   // the session's own context lives as long
    int net_;
    int local_ = -1;
    SSL* ssl_;
    QHostAddress peer_;
    QSocketNotifier netRead_;
    QSocketNotifier netWrite_;
    std::unique_ptr<QSocketNotifier> localRead_;
    std::unique_ptr<QSocketNotifier> localWrite_;
    // On the clock of NowMs(), and checked once per tick, so a session can outlast either time by
    // about TickMs.
    qint64 deadline_;
    qint64 end_;
    State state_ = State::Handshaking;
    QByteArray toLocal_;
    QByteArray toClient_;
    bool clientEnded_ = false;
    bool localEnded_ = false;
    qint64 discarded_ = 0;
};

TlsRelayWorker::~TlsRelayWorker()
{
    // Each session still open closes here and calls back into the worker, so they must go while
    // its members are alive. The sweep this queues is discarded with the worker.
    sessions_.clear();
}

// Owns fd from the call on: every early return closes it, and otherwise the session does.
void TlsRelayWorker::add(int fd, const std::shared_ptr<const TlsContext>& context)
{
    // The accepted descriptor blocks; this thread must never wait on one.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    if (!context) {
        ::close(fd);
        return;
    }
    // The newcomer is not yet counted, hence the >= here, where relayed() compares with >.
    if (counters_->handshaking.load() >= limits_.maxHandshakes) {
        // The oldest handshake of the address that holds the most gives
        // way: a client looping handshakes crowds out its own.
        int mine = 0;
        int most = 0;
        if (TlsSession* chosen = victim(true, PeerOf(fd), &mine, &most))
            chosen->fail();
    }
    SSL* ssl = SSL_new(context->handle());
    if (!ssl) {
        ::close(fd);
        return;
    }
    auto session = std::make_unique<TlsSession>(*this, fd, ssl, context);
    // Stays valid through the pump() below even if the session closes in it, as the list is swept
    // only in a later turn.
    TlsSession* added = session.get();
    sessions_.push_back(std::move(session));
    // The client's first bytes are usually there already.
    added->pump();
}

void TlsRelayWorker::relayed(TlsSession* session, int localEnd, const QHostAddress& peer)
{
    toOwner_(localEnd, peer);
    // The session is already counted as relayed, so the limit is exceeded only above maxRelayed.
    if (counters_->relayed.load() > limits_.maxRelayed) {
        int mine = 0;
        int most = 0;
        if (TlsSession* chosen = victim(false, session->peer(), &mine, &most); chosen && chosen != session)
            chosen->close();
    }
}

void TlsRelayWorker::closed()
{
    // However many sessions close in one turn, a single sweep is queued for them.
    if (sweepQueued_)
        return;
    sweepQueued_ = true;
    // Sessions go in a later turn, never from inside their own notifier.
    QMetaObject::invokeMethod(this, [this] { sweep(); }, Qt::QueuedConnection);
}

void TlsRelayWorker::sweep()
{
    sweepQueued_ = false;
    // These sessions have released everything already, so their destructors do not call closed()
    // and queue another sweep.
    sessions_.remove_if([](const std::unique_ptr<TlsSession>& session) {
        return session->phase() == TlsSession::State::Closed;
    });
    if (sessions_.empty())
        ReleaseFreeMemory();
}

void TlsRelayWorker::tick()
{
    const qint64 now = NowMs();
    // Closing a session leaves it in the list, so the loop's iterator stays valid.
    for (const auto& session : sessions_)
        session->checkTime(now);
}

// Counts the sessions of the kind by address, then takes the first in the list whose address has
// the highest count. With sessions held by A, B, B in that order, B has the most with 2, so the
// first of B goes although A's is older; among equal counts the oldest goes. Closed sessions
// awaiting the sweep match neither kind, so none is chosen twice. Null when there is none of the
// kind.
TlsSession* TlsRelayWorker::victim(bool handshaking, const QHostAddress& peer, int* mine, int* most)
{
    auto ofKind = [handshaking](const TlsSession& session) {
        const TlsSession::State phase = session.phase();
        if (handshaking)
            return phase == TlsSession::State::Handshaking;
        return phase == TlsSession::State::Relaying || phase == TlsSession::State::Ending;
    };
    QHash<QHostAddress, int> held;
    for (const auto& session : sessions_)
        if (ofKind(*session))
            ++held[session->peer()];
    *most = 0;
    for (const int count : std::as_const(held))
        *most = std::max(*most, count);
    *mine = held.value(peer);
    for (const auto& session : sessions_)
        if (ofKind(*session) && held[session->peer()] == *most)
            return session.get();
    return nullptr;
}

TlsRelay::TlsRelay(Limits limits, Deliver deliver, QObject* parent)
    : QObject(parent), counters_(std::make_shared<Counters>()), deliver_(std::move(deliver)),
      thread_(new QThread(this))
{
    QPointer<TlsRelay> self(this);
    worker_ = new TlsRelayWorker(limits, counters_, [self](int descriptor, const QHostAddress& peer) {
        // Shared with the queued call below: if that call is discarded before it runs, its copy is
        // the last owner and closes the descriptor.
        auto owned = std::make_shared<OwnedDescriptor>(descriptor);
        // Dropped with the descriptor closed if the relay goes first.
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, owned, peer] {
                if (self)
                    self->deliver_(owned->release(), peer);
            },
            Qt::QueuedConnection);
    });
    // Before the thread starts, and without a parent, since Qt does not move an object that has
    // one.
    worker_->moveToThread(thread_);
    TlsRelayWorker* worker = worker_;
    // The worker and its sessions end in their own thread.
    connect(thread_, &QThread::finished, thread_, [worker] { delete worker; }, Qt::DirectConnection);
    connect(thread_, &QThread::started, thread_, [] { LowerThreadPriority(); }, Qt::DirectConnection);
    thread_->setObjectName(QStringLiteral("tls"));
    thread_->start();
    // Waits in the worker's queue until its event loop runs, ahead of the descriptors that later
    // take() calls post there.
    QMetaObject::invokeMethod(worker_, [worker] { worker->begin(); }, Qt::QueuedConnection);
}

// quit() ends the worker's event loop, and wait() returns only after the finished handler has
// deleted the worker and its sessions, so none of them outlives the relay.
TlsRelay::~TlsRelay()
{
    thread_->quit();
    thread_->wait();
}

void TlsRelay::setContext(std::shared_ptr<const TlsContext> context)
{
    context_ = std::move(context);
}

// Takes ownership of descriptor and returns at once. The context is copied into the call now, so a
// setContext() that follows does not change it for a connection still queued.
void TlsRelay::take(int descriptor)
{
    auto owned = std::make_shared<OwnedDescriptor>(descriptor);
    TlsRelayWorker* worker = worker_;
    QMetaObject::invokeMethod(
        worker_, [worker, owned, context = context_] { worker->add(owned->release(), context); },
        Qt::QueuedConnection);
}
