#include "http/guarded_tcp_server.h"

#include "http/background_thread.h"
#include "http/tls_relay.h"

#include <QTcpSocket>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connections taken per turn of the event loop at most.
constexpr int AcceptsPerTurn = 8;
// Connections between two looks at handing freed memory back.
constexpr int TrimAfterConnections = 1000;
// New connections a second from one address past which, when all places
// are taken and it holds the most, it is turned away at once: far more than
// a browser or a scraper opens.
constexpr int MaxConnectionsPerSecond = 100;

QHostAddress PeerAddressOf(int descriptor)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

// Closes with a reset: a refused client leaves no state behind here.
void Reset(int descriptor)
{
    linger reset{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(descriptor);
}

}  // namespace

GuardedTcpServer::GuardedTcpServer(Limits limits, std::shared_ptr<const TlsContext> tls, QObject* parent)
    : QTcpServer(parent), limits_(limits)
{
    clock_.start();
    setTls(std::move(tls));
}

GuardedTcpServer::~GuardedTcpServer()
{
    // Before the listening socket closes with the QTcpServer.
    accepting_.reset();
}

void GuardedTcpServer::setTls(std::shared_ptr<const TlsContext> tls)
{
    tls_ = std::move(tls);
    if (tls_ && !relay_) {
        relay_ = std::make_unique<TlsRelay>(TlsRelay::Limits{}, [this](int descriptor, const QHostAddress& peer) {
            if (!makeRoom()) {
                ::close(descriptor);
                return;
            }
            auto* socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                ::close(descriptor);
                delete socket;
                return;
            }
            guard(socket, peer);
        });
    }
    if (relay_)
        relay_->setContext(tls_);
}

bool GuardedTcpServer::listen(const QHostAddress& address, quint16 port)
{
    if (!QTcpServer::listen(address, port))
        return false;
    // QTcpServer accepts for as long as connections keep coming; this
    // server's own notifier takes a few at a time instead.
    pauseAccepting();
    accepting_ = std::make_unique<QSocketNotifier>(socketDescriptor(), QSocketNotifier::Read);
    connect(accepting_.get(), &QSocketNotifier::activated, this, &GuardedTcpServer::acceptSome);
    return true;
}

void GuardedTcpServer::acceptSome()
{
    for (int taken = 0; taken < AcceptsPerTurn; ++taken) {
        const int descriptor = ::accept4(int(socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0)
            return;   // none waiting (EAGAIN), or the client gave up meanwhile
        incomingConnection(descriptor);
    }
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    if (tls_) {
        // Nothing of TLS is done on this thread, not even reading the
        // client's first bytes.
        relay_->take(int(descriptor));
        return;
    }
    const QHostAddress peer = PeerAddressOf(int(descriptor));
    if (flooding(peer) || !makeRoom()) {
        Reset(int(descriptor));
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    guard(socket, peer);
}

bool GuardedTcpServer::flooding(const QHostAddress& peer)
{
    const qint64 now = clock_.elapsed();
    if (now - windowStartMs_ >= 1000) {
        windowStartMs_ = now;
        recent_.clear();
    }
    const int count = ++recent_[peer];
    if (count <= MaxConnectionsPerSecond || static_cast<int>(open_.size()) < limits_.maxConnections)
        return false;
    // Turned away at the door only while it holds the most already: at the
    // cost of an accept and a close, rather than of a connection made and
    // dropped, and never while another client needs the room.
    int mine = 0;
    int most = 0;
    QHash<QHostAddress, int> held;
    for (const Open& open : open_)
        most = std::max(most, ++held[open.peer]);
    mine = held.value(peer);
    return mine >= most;
}

bool GuardedTcpServer::makeRoom()
{
    if (static_cast<int>(open_.size()) < limits_.maxConnections)
        return true;
    // A connection only waiting for its refusal goes first.
    auto victim = std::find_if(open_.begin(), open_.end(), [](const Open& open) { return open.demoted; });
    if (victim == open_.end()) {
        QHash<QHostAddress, int> held;
        int most = 0;
        for (const Open& open : open_)
            most = std::max(most, ++held[open.peer]);
        // The oldest of the address that holds the most: the newcomer's own
        // when its client holds the most, so an idle connection gives way
        // to a scrape, and a client looping connections crowds out itself.
        victim = std::find_if(open_.begin(), open_.end(), [&](const Open& open) { return held[open.peer] == most; });
    }
    if (victim == open_.end())
        return false;
    QTcpSocket* socket = victim->socket;
    open_.erase(victim);
    socket->abort();
    return true;
}

void GuardedTcpServer::guard(QTcpSocket* socket, const QHostAddress& peer)
{
    // Once the buffer is full the socket stops reading, and the client's
    // further bytes wait in the kernel until the connection is dropped.
    socket->setReadBufferSize(limits_.readBufferBytes);
    // Left to itself the kernel grows a connection's send buffer to
    // megabytes for a client that does not read.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, limits_.sendBufferBytes);

    open_.push_back(Open{socket, peer});
    ++acceptedSinceIdle_;

    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        // A connection with nothing left to send is closed in order, so a
        // client keeping it for its next scrape sees it end rather than
        // having it reset under its request; one whose answer is stuck
        // is dropped with what waits.
        if (socket->bytesToWrite() > 0)
            socket->abort();
        else
            socket->disconnectFromHost();
    });
    deadline->start(limits_.lifetimeMs);
    connect(socket, &QObject::destroyed, this, [this, socket] { forget(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    addPendingConnection(socket);
}

qint64 GuardedTcpServer::bufferedBytes() const
{
    qint64 bytes = 0;
    for (const Open& open : open_)
        bytes += open.socket->bytesAvailable() + open.socket->bytesToWrite();
    return bytes;
}

QHostAddress GuardedTcpServer::peerOf(const QTcpSocket* socket) const
{
    for (const Open& open : open_)
        if (open.socket == socket)
            return open.peer;
    return {};
}

void GuardedTcpServer::demote(const QTcpSocket* socket)
{
    for (Open& open : open_)
        if (open.socket == socket)
            open.demoted = true;
}

void GuardedTcpServer::forget(QTcpSocket* socket)
{
    const auto at = std::find_if(open_.begin(), open_.end(), [socket](const Open& open) { return open.socket == socket; });
    if (at != open_.end())
        open_.erase(at);
    // A burst of connections has passed: what it took goes back to the
    // system, once the last of them has gone.
    if (open_.empty() && acceptedSinceIdle_ >= TrimAfterConnections) {
        acceptedSinceIdle_ = 0;
        QMetaObject::invokeMethod(this, [] { ReleaseFreeMemory(); }, Qt::QueuedConnection);
    }
}
