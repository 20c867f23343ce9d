#include "snmp/device_channel.h"

#include "core/app_error.h"
#include "core/text_encoding.h"
#include "snmp/decimal_text.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QLocale>
#include <QSocketNotifier>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

std::string_view View(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QueryReply Value(Text text)
{
    QueryReply reply;
    if (!text.isEmpty())
        reply.value = std::move(text);
    return reply;
}

QueryReply Error(QString message, QString cause = {}, QString remedy = {})
{
    QueryReply reply;
    reply.error = std::move(message);
    reply.cause = std::move(cause);
    reply.remedy = std::move(remedy);
    return reply;
}

// A text from ip.ini or from a device, quoted for a detail: cut after 40
// characters, and a control character (a line break a device sent, say)
// shown as a blank, so the detail keeps its lines.
QString Quoted(const Text& text)
{
    QString shown = DisplayText(text);
    if (shown.size() > 40)
        shown = shown.left(40) + QStringLiteral("…");
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

const QString HostRemedy = QStringLiteral("Írja a sor első mezőjébe az eszköz IPv4-címét (például 192.168.1.20) "
                                          "vagy egy feloldható gépnevet, majd indítsa újra a programot.");

// Digits and dots alone are an address, never a name: no top-level domain
// is all digits. Such a text that is no address ("127.0.0.300") is refused
// at once instead of being asked of a name server.
bool LooksNumeric(const Text& host)
{
    if (host.isEmpty())
        return false;
    for (const char c : host)
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    return true;
}

bool SameOid(const std::string& name, const QByteArray& asked)
{
    const std::string_view wanted = View(asked).starts_with('.') ? View(asked).substr(1) : View(asked);
    return std::string_view(name) == wanted;
}

} // namespace

QString SocketErrorText(int code, const QString& description)
{
    return QStringLiteral("Socket Error # %1\n%2").arg(code).arg(description);
}

QString SocketErrorText(int error)
{
    return SocketErrorText(error, QString::fromLocal8Bit(std::strerror(error)));
}

DeviceChannel::DeviceChannel(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    // A coarse timer may fire a little early; silence must cost the full wait.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &DeviceChannel::OnTimeout);
}

DeviceChannel::~DeviceChannel()
{
    Cancel();
}

void DeviceChannel::Ask(QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
                        DeviceQueries::Done done)
{
    Cancel();
    ++askId_;
    kind_ = kind;
    community_ = community;
    oid_ = oid;
    port_ = port;
    host_ = host;
    done_ = std::move(done);

    datagram_.clear();
    if (!EncodeGetRequest(View(community_), View(oid_), datagram_)) {
        FinishLater(Error(QStringLiteral("'%1' is not a valid object identifier").arg(DisplayText(oid_))));
        return;
    }
    if (host.isEmpty()) {
        FinishLater(Error(SocketErrorText(HostNotFound, QStringLiteral("Host not found.")),
                          QStringLiteral("a gép (az első mező) üres"), HostRemedy));
        return;
    }
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) {
        SendTo(INADDR_LOOPBACK);
        return;
    }
    in_addr numeric{};
    if (!host.contains('\0') && ::inet_pton(AF_INET, host.constData(), &numeric) == 1) {
        SendTo(ntohl(numeric.s_addr));
        return;
    }
    if (LooksNumeric(host)) {
        // The older forms a resolver takes as they stand ("127.1") are
        // addresses too.
        in_addr legacy{};
        if (::inet_aton(host.constData(), &legacy) != 0) {
            SendTo(ntohl(legacy.s_addr));
            return;
        }
        FinishLater(Error(SocketErrorText(HostNotFound, QStringLiteral("Host not found.")),
                          QStringLiteral("a cím (%1) nem érvényes IPv4-cím: négy, 0 és 255 közötti szám kell, "
                                         "ponttal elválasztva")
                              .arg(Quoted(host)),
                          HostRemedy));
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
                SendTo(address.toIPv4Address());
                return;
            }
        }
        Finish(Error(SocketErrorText(HostNotFound, QStringLiteral("Host not found.")),
                     QStringLiteral("a gép neve (%1) nem oldható fel IPv4-címre").arg(Quoted(host_)),
                     HostRemedy + QStringLiteral(" A névfeloldást a getent ahostsv4 NÉV parancs mutatja.")));
    });
}

void DeviceChannel::SendTo(std::uint32_t address)
{
    if (port_ < 1 || port_ > 65535) {
        FinishLater(Error(SocketErrorText(EINVAL), QStringLiteral("a port (%1) nincs 1 és 65535 között").arg(port_),
                          QStringLiteral("Írja a sor harmadik mezőjébe az eszköz UDP-portját (általában 161), "
                                         "majd indítsa újra a programot.")));
        return;
    }
    const auto port = static_cast<std::uint16_t>(port_);
    if (renew_ || !socket_.IsOpen() || address != peerAddress_ || port != peerPort_) {
        if (const int error = OpenSocket(address, port)) {
            FinishLater(SocketFailure(error));
            return;
        }
    }

    // Nothing is read before the request goes out: a datagram that came
    // while nothing was asked has been read and dropped by OnReadable, and
    // one still on its way is told from the answer by Answers.
    if (const int error = socket_.Send(datagram_)) {
        if (error == ECONNREFUSED) {
            FinishLater(QueryReply{});
            return;
        }
        notifier_.reset();
        socket_.Close();
        FinishLater(SocketFailure(error));
        return;
    }
    timer_.start(std::max(receiveTimeout_, 0));
}

int DeviceChannel::OpenSocket(std::uint32_t address, std::uint16_t port)
{
    // The new socket is connected while the old one still holds its port,
    // so the system gives it another: an answer still on its way to the old
    // port can never arrive on the new one.
    UdpSocket fresh;
    int error = fresh.Open();
    if (!error)
        error = fresh.Connect(address, port);
    notifier_.reset();
    socket_ = std::move(fresh);
    if (error) {
        socket_.Close();
        return error;
    }
    renew_ = false;
    peerAddress_ = address;
    peerPort_ = port;
    // Watched for as long as the socket is held: turning the notifier on and
    // off for every request costs the event dispatcher more than a datagram
    // read while nothing is asked.
    notifier_ = std::make_unique<QSocketNotifier>(socket_.Descriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &DeviceChannel::OnReadable);
    return 0;
}

void DeviceChannel::OnReadable()
{
    if (!done_) {
        // Nothing is asked: whatever came (a late answer, a duplicate, the
        // refusal of an earlier datagram) answers nothing and is dropped.
        DropPending();
        return;
    }
    for (;;) {
        const UdpSocket::Received received = socket_.Receive(buffer_);
        switch (received.outcome) {
        case UdpSocket::Outcome::Nothing:
            return;
        case UdpSocket::Outcome::Refused:
            // The device refused the datagram: no agent listens there.
            Finish(QueryReply{});
            return;
        case UdpSocket::Outcome::TooLong:
        case UdpSocket::Outcome::Failed:
            FailSocket(received.error);
            return;
        case UdpSocket::Outcome::Datagram: {
            SnmpReply reply;
            if (!Answers(received.size, reply))
                break;   // not an answer to this question: the wait goes on
            Text value;
            if (reply.errorStatus == 0) {
                for (const SnmpBinding& binding : reply.bindings)
                    value = QByteArray(binding.value.data(), static_cast<qsizetype>(binding.value.size()));
            }
            std::optional<double> number;
            if (kind_ == QueryKind::Tenths && !value.isEmpty()) {
                try {
                    TenthsReading reading = ReadTenths(value, QLocale::system());
                    value = std::move(reading.text);
                    number = reading.value;
                } catch (const AppError& error) {
                    Finish(Error(error.message(),
                                 QStringLiteral("az eszköz a(z) %1 mérésre nem számot küldött (%2)")
                                     .arg(DisplayText(oid_), Quoted(value)),
                                 QStringLiteral("Ellenőrizze, hogy a sor gépe és portja valóban egy Dravon5 "
                                                "hőmérőé-e, és hogy az eszköz jól működik-e.")));
                    return;
                }
            }
            QueryReply answer = Value(value);
            if (!value.isEmpty())
                answer.number = number;
            Finish(std::move(answer));
            return;
        }
        }
    }
}

bool DeviceChannel::Answers(std::size_t size, SnmpReply& reply) const
{
    if (size == 0 || !DecodeReply(std::span<const std::uint8_t>(buffer_.data(), size), reply).ok())
        return false;
    for (const SnmpBinding& binding : reply.bindings)
        if (SameOid(binding.name, oid_))
            return true;
    return false;
}

void DeviceChannel::OnTimeout()
{
    if (done_) {
        renew_ = true;
        Finish(QueryReply{});
    }
}

void DeviceChannel::FailSocket(int error)
{
    // The socket is opened afresh for the next request.
    notifier_.reset();
    socket_.Close();
    Finish(SocketFailure(error));
}

QueryReply DeviceChannel::SocketFailure(int error) const
{
    return Error(SocketErrorText(error),
                 QStringLiteral("hálózati hiba a(z) %1:%2 felé: %3")
                     .arg(DisplayText(host_))
                     .arg(port_)
                     .arg(QString::fromLocal8Bit(std::strerror(error))),
                 QStringLiteral("Ellenőrizze a gép hálózati kapcsolatát, az eszköz címét és a tűzfalat."));
}

void DeviceChannel::DropPending()
{
    for (;;) {
        const UdpSocket::Received received = socket_.Receive(buffer_);
        if (received.outcome == UdpSocket::Outcome::Nothing)
            return;
        if (received.outcome == UdpSocket::Outcome::Failed) {
            // The socket is broken: the next request opens a new one.
            notifier_.reset();
            socket_.Close();
            return;
        }
    }
}

void DeviceChannel::StopWaiting()
{
    timer_.stop();
    if (lookupId_ != -1) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
}

void DeviceChannel::Finish(QueryReply reply)
{
    StopWaiting();
    DeviceQueries::Done done = std::move(done_);
    done_ = nullptr;
    ++askId_;
    if (done)
        done(reply);
}

void DeviceChannel::FinishLater(QueryReply reply)
{
    // Replies are handed over from the event loop only, never from inside
    // Ask, so the asker never sees its own call come back into it.
    const std::uint64_t id = askId_;
    QMetaObject::invokeMethod(
        this,
        [this, id, reply = std::move(reply)]() mutable {
            if (id == askId_ && done_)
                Finish(std::move(reply));
        },
        Qt::QueuedConnection);
}

void DeviceChannel::Cancel()
{
    // The answer to a dropped request may still come.
    if (done_)
        renew_ = true;
    StopWaiting();
    done_ = nullptr;
    ++askId_;
}

void DeviceChannel::Renew()
{
    Cancel();
    renew_ = true;
}

void DeviceChannel::Close()
{
    Cancel();
    notifier_.reset();
    socket_.Close();
}
