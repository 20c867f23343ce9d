#include "snmp/device_channel.h"

#include "core/text_encoding.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <string_view>

namespace {

std::string_view ByteView(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace

DeviceChannel::DeviceChannel(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    // A coarse timer may fire a little early; silence must cost the full wait.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &DeviceChannel::onTimeout);
}

DeviceChannel::~DeviceChannel()
{
    cancel();
}

void DeviceChannel::ask(QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
                        DeviceQueries::Done done)
{
    cancel();
    ++askId_;
    kind_ = kind;
    community_ = community;
    oid_ = oid;
    port_ = port;
    host_ = host;
    done_ = std::move(done);

    datagram_.clear();
    if (!EncodeGetRequest(ByteView(community_), ByteView(oid_), datagram_)) {
        finishLater(BadOidReply(oid_));
        return;
    }
    const LiteralHost literal = ReadLiteralHost(host);
    if (literal.failure) {
        finishLater(*literal.failure);
        return;
    }
    if (literal.address) {
        sendTo(*literal.address);
        return;
    }
    // A name is looked up afresh for every request, without waiting: the
    // answer comes through the event loop like a reply does.
    const std::uint64_t id = askId_;
    lookupId_ = QHostInfo::lookupHost(DisplayText(host), this, [this, id](const QHostInfo& info) {
        if (id != askId_ || !done_)
            return;
        lookupId_ = -1;
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                sendTo(address.toIPv4Address());
                return;
            }
        }
        finish(UnresolvedHostReply(host_));
    });
}

void DeviceChannel::sendTo(std::uint32_t address)
{
    if (port_ < 1 || port_ > 65535) {
        finishLater(BadPortReply(port_));
        return;
    }
    const auto port = static_cast<std::uint16_t>(port_);
    if (renew_ || !socket_.isOpen() || address != peerAddress_ || port != peerPort_) {
        if (const int error = openSocket(address, port)) {
            finishLater(socketFailure(error, host_, port_));
            return;
        }
    }

    // Nothing is read before the request goes out: a datagram that came
    // while nothing was asked has been read and dropped by OnReadable, and
    // one still on its way is told from the answer by ReadAnswer.
    if (const int error = socket_.send(datagram_)) {
        if (error == ECONNREFUSED) {
            finishLater(QueryReply{});
            return;
        }
        notifier_.reset();
        socket_.close();
        finishLater(socketFailure(error, host_, port_));
        return;
    }
    timer_.start(std::max(receiveTimeout_, 0));
}

int DeviceChannel::openSocket(std::uint32_t address, std::uint16_t port)
{
    // The new socket is connected while the old one still holds its port,
    // so the system gives it another: an answer still on its way to the old
    // port can never arrive on the new one.
    UdpSocket fresh;
    int error = fresh.open();
    if (!error)
        error = fresh.connect(address, port);
    notifier_.reset();
    socket_ = std::move(fresh);
    if (error) {
        socket_.close();
        return error;
    }
    renew_ = false;
    peerAddress_ = address;
    peerPort_ = port;
    // Watched for as long as the socket is held: turning the notifier on and
    // off for every request costs the event dispatcher more than a datagram
    // read while nothing is asked.
    notifier_ = std::make_unique<QSocketNotifier>(socket_.descriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DeviceChannel::onReadable);
    return 0;
}

void DeviceChannel::onReadable()
{
    if (!done_) {
        // Nothing is asked: whatever came (a late answer, a duplicate, the
        // refusal of an earlier datagram) answers nothing and is dropped.
        dropPending();
        return;
    }
    for (;;) {
        const UdpSocket::Received received = socket_.receive(buffer_);
        switch (received.outcome) {
        case UdpSocket::Outcome::Nothing:
            return;
        case UdpSocket::Outcome::Refused:
            // The device refused the datagram: no agent listens there.
            finish(QueryReply{});
            return;
        case UdpSocket::Outcome::TooLong:
        case UdpSocket::Outcome::Failed:
            failSocket(received.error);
            return;
        case UdpSocket::Outcome::Datagram: {
            // Not an answer to this question: the wait goes on.
            std::optional<QueryReply> answer =
                ReadAnswer(std::span<const std::uint8_t>(buffer_.data(), received.size), oid_, kind_);
            if (answer) {
                finish(std::move(*answer));
                return;
            }
            break;
        }
        }
    }
}

void DeviceChannel::onTimeout()
{
    if (done_) {
        renew_ = true;
        finish(QueryReply{});
    }
}

void DeviceChannel::failSocket(int error)
{
    // The socket is opened afresh for the next request.
    notifier_.reset();
    socket_.close();
    finish(socketFailure(error, host_, port_));
}

void DeviceChannel::dropPending()
{
    for (;;) {
        const UdpSocket::Received received = socket_.receive(buffer_);
        if (received.outcome == UdpSocket::Outcome::Nothing)
            return;
        if (received.outcome == UdpSocket::Outcome::Failed) {
            // The socket is broken: the next request opens a new one.
            notifier_.reset();
            socket_.close();
            return;
        }
    }
}

void DeviceChannel::stopWaiting()
{
    timer_.stop();
    if (lookupId_ != -1) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
}

void DeviceChannel::finish(QueryReply reply)
{
    stopWaiting();
    DeviceQueries::Done done = std::move(done_);
    done_ = nullptr;
    ++askId_;
    if (done)
        done(reply);
}

void DeviceChannel::finishLater(QueryReply reply)
{
    // Replies are handed over from the event loop only, never from inside
    // Ask, so the asker never sees its own call come back into it.
    const std::uint64_t id = askId_;
    QMetaObject::invokeMethod(
        this,
        [this, id, reply = std::move(reply)]() mutable {
            if (id == askId_ && done_)
                finish(std::move(reply));
        },
        Qt::QueuedConnection);
}

void DeviceChannel::cancel()
{
    // The answer to a dropped request may still come.
    if (done_)
        renew_ = true;
    stopWaiting();
    done_ = nullptr;
    ++askId_;
}

void DeviceChannel::renew()
{
    cancel();
    renew_ = true;
}

void DeviceChannel::close()
{
    cancel();
    notifier_.reset();
    socket_.close();
}
