#include "app/session_bus_probe.h"

#include <QList>
#include <QtGlobal>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

qint64 NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// The Unix socket of the first unix: entry of a D-Bus address, with its
// length for connect(); nothing for any other transport.
std::optional<std::pair<sockaddr_un, socklen_t>> SocketOf(const QByteArray& address)
{
    for (const QByteArray& entry : address.split(';')) {
        if (!entry.startsWith("unix:"))
            continue;
        for (const QByteArray& pair : entry.mid(5).split(',')) {
            const qsizetype equals = pair.indexOf('=');
            if (equals < 0)
                continue;
            const QByteArray key = pair.left(equals);
            const QByteArray value = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
            if (key != "path" && key != "abstract")
                continue;
            sockaddr_un where{};
            where.sun_family = AF_UNIX;
            const std::size_t offset = key == "abstract" ? 1 : 0;
            if (value.isEmpty() || std::size_t(value.size()) + offset >= sizeof(where.sun_path))
                return std::nullopt;
            std::memcpy(where.sun_path + offset, value.constData(), std::size_t(value.size()));
            const socklen_t length =
                socklen_t(offsetof(sockaddr_un, sun_path) + offset + std::size_t(value.size()) + (offset ? 0 : 1));
            return std::make_pair(where, length);
        }
    }
    return std::nullopt;
}

} // namespace

QByteArray SessionBusAddress()
{
    const QByteArray fromEnvironment = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QByteArray path = runtime + "/bus";
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    return "unix:path=" + path;
}

bool SessionBusAnswers(const QByteArray& address, int timeoutMs)
{
    const auto where = SocketOf(address);
    if (!where)
        return true;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    const qint64 deadline = NowMs() + timeoutMs;
    const auto waitFor = [&](short events) {
        pollfd one{fd, events, 0};
        for (;;) {
            const qint64 left = deadline - NowMs();
            if (left <= 0)
                return false;
            const int ready = ::poll(&one, 1, int(left));
            if (ready > 0)
                return (one.revents & (POLLERR | POLLNVAL)) == 0 || (one.revents & POLLIN);
            if (ready < 0 && errno != EINTR)
                return false;
        }
    };

    bool answers = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where->first), where->second) == 0
        || (errno == EINPROGRESS && waitFor(POLLOUT))) {
        // The first thing a client sends: a NUL byte and the request to be
        // known by its user id. Any bus answers it with a line (OK,
        // REJECTED or ERROR) before anything else.
        QByteArray hexUid = QByteArray::number(uint(::getuid())).toHex();
        const QByteArray hello = QByteArray(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n";
        if (::send(fd, hello.constData(), std::size_t(hello.size()), MSG_NOSIGNAL) == hello.size()) {
            QByteArray reply;
            while (!reply.contains('\n') && waitFor(POLLIN)) {
                char buffer[256];
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                reply.append(buffer, got);
            }
            answers = reply.contains('\n');
        }
    }
    ::close(fd);
    return answers;
}

std::optional<QString> KeepSilentSessionBusAway(int timeoutMs)
{
    const QByteArray address = SessionBusAddress();
    if (address.isEmpty() || SessionBusAnswers(address, timeoutMs))
        return std::nullopt;
    // An address that fails at once: no lookup waits, and libdbus starts
    // no bus of its own for want of one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/dravon5-checker/no-session-bus");
    // The same words the notices use when the bus falls silent later.
    return QStringLiteral("Az asztali értesítés nem küldhető (a munkamenet-busz nem válaszol: %1); a figyelés "
                          "értesítések és tálcaikon nélkül folytatódik.")
        .arg(QString::fromLocal8Bit(address));
}
