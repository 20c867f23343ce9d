#include "snmp/snmp_client.h"

#include "core/app_error.h"
#include "core/text_encoding.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

std::string_view View(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

SnmpClient::SnmpClient(QObject* parent) : QObject(parent) {}

SnmpClient::~SnmpClient() = default;

void SnmpClient::SetActive(bool active)
{
    if (active == Active())
        return;
    if (!active && waitLoop_) {
        // The socket is in use by the running wait: end the wait, which then
        // closes the socket itself.
        Shutdown();
        return;
    }
    if (!active) {
        socket_.Close();
        return;
    }
    if (const int error = socket_.Open())
        Fail(error, ErrnoText(error));
    socketUsed_ = false;
}

void SnmpClient::Shutdown()
{
    shutDown_ = true;
    if (waitLoop_)
        waitLoop_->quit();
    if (lookupId_ != -1)
        QHostInfo::abortHostLookup(lookupId_);
}

void SnmpClient::Fail(int code, const QString& description)
{
    socket_.Close();
    throw AppError(QStringLiteral("Socket Error # %1\n%2").arg(code).arg(description));
}

void SnmpClient::Cancel()
{
    socket_.Close();
    shutDown_ = true;
    throw PollCancelled();
}

bool SnmpClient::SendAndWait(const QByteArray& oid)
{
    if (shutDown_)
        throw PollCancelled();
    if (waitLoop_)
        throw AppError(QStringLiteral("The SNMP client is already waiting for a reply"));
    reply_ = SnmpReply{};

    ByteVector datagram;
    if (!EncodeGetRequest(View(community_), View(oid), datagram)) {
        socket_.Close();
        throw AppError(QStringLiteral("'%1' is not a valid object identifier").arg(DisplayText(oid)));
    }
    const std::uint32_t address = ResolveHost();
    if (port_ < 1 || port_ > 65535)
        Fail(EINVAL, ErrnoText(EINVAL));

    // A socket that has carried a request may still hold a late answer to
    // it, so every request goes out on a fresh one.
    if (!socket_.IsOpen() || socketUsed_) {
        if (const int error = socket_.Open())
            Fail(error, ErrnoText(error));
    }
    socketUsed_ = true;
    if (const int error = socket_.Connect(address, static_cast<std::uint16_t>(port_)))
        Fail(error, ErrnoText(error));
    if (const int error = socket_.Send(datagram)) {
        if (error == ECONNREFUSED)
            return false;
        Fail(error, ErrnoText(error));
    }

    std::size_t size = 0;
    int error = 0;
    switch (WaitForReply(size, error)) {
    case WaitEnd::Datagram:
        if (!DecodeReply(std::span<const std::uint8_t>(buffer_.data(), size), reply_).ok()) {
            // Not an SNMP message: no more use than silence.
            reply_ = SnmpReply{};
            return false;
        }
        return reply_.errorStatus == 0;
    case WaitEnd::Empty:
    case WaitEnd::Timeout:
        return false;
    case WaitEnd::Failed:
        Fail(error, ErrnoText(error));
    case WaitEnd::None:
        break;
    }
    // The loop ended for neither the socket nor the timer: Shutdown() or the
    // application quitting.
    Cancel();
}

SnmpClient::WaitEnd SnmpClient::TakeDatagram(std::size_t& size, int& error)
{
    const UdpSocket::Received received = socket_.Receive(buffer_);
    switch (received.outcome) {
    case UdpSocket::Outcome::Nothing:
        return WaitEnd::None;
    case UdpSocket::Outcome::Datagram:
        size = received.size;
        return size == 0 ? WaitEnd::Empty : WaitEnd::Datagram;
    case UdpSocket::Outcome::Refused:
        return WaitEnd::Empty;
    case UdpSocket::Outcome::TooLong:
    case UdpSocket::Outcome::Failed:
        error = received.error;
        return WaitEnd::Failed;
    }
    return WaitEnd::None;
}

SnmpClient::WaitEnd SnmpClient::WaitForReply(std::size_t& size, int& error)
{
    // A negative time-out would make the deadline "forever".
    const int timeout = std::max(receiveTimeout_, 0);
    const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);

    // A near agent answers within microseconds. Blocking for at most a
    // millisecond catches that answer without setting up an event loop, and
    // is far too short for the window to notice.
    if (socket_.WaitReadable(std::min(FastReplyWaitMs, timeout))) {
        if (const WaitEnd end = TakeDatagram(size, error); end != WaitEnd::None)
            return end;
    }

    QEventLoop loop;
    QSocketNotifier notifier(socket_.Descriptor(), QSocketNotifier::Read);
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire a little early; silence must cost the full wait.
    timer.setTimerType(Qt::PreciseTimer);
    WaitEnd end = WaitEnd::None;

    connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        end = TakeDatagram(size, error);
        if (end == WaitEnd::None)
            return;
        notifier.setEnabled(false);
        loop.quit();
    });
    connect(&timer, &QTimer::timeout, &loop, [&] {
        end = WaitEnd::Timeout;
        loop.quit();
    });

    timer.start(static_cast<int>(deadline.remainingTime()));
    waitLoop_ = &loop;
    loop.exec();
    waitLoop_ = nullptr;
    return end;
}

std::uint32_t SnmpClient::ResolveHost()
{
    if (host_.compare("localhost", Qt::CaseInsensitive) == 0)
        return INADDR_LOOPBACK;
    in_addr numeric{};
    if (!host_.contains('\0') && ::inet_pton(AF_INET, host_.constData(), &numeric) == 1)
        return ntohl(numeric.s_addr);

    // The answer may come after the wait was given up; it then lands in a
    // state nobody looks at any more.
    struct Lookup {
        std::optional<QHostInfo> info;
        QPointer<QEventLoop> loop;
    };
    auto lookup = std::make_shared<Lookup>();
    QEventLoop loop;
    lookup->loop = &loop;
    lookupId_ = QHostInfo::lookupHost(DisplayText(host_), this, [lookup](const QHostInfo& info) {
        lookup->info = info;
        if (lookup->loop)
            lookup->loop->quit();
    });
    if (!lookup->info && !shutDown_) {
        waitLoop_ = &loop;
        loop.exec();
        waitLoop_ = nullptr;
    }
    const int id = lookupId_;
    lookupId_ = -1;
    if (!lookup->info) {
        QHostInfo::abortHostLookup(id);
        Cancel();
    }
    for (const QHostAddress& address : lookup->info->addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toIPv4Address();
    }
    Fail(HostNotFound, QStringLiteral("Host not found."));
}
