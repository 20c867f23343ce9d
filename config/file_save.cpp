#include "config/file_save.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WriteAll(int fd, const QByteArray& contents)
{
    qsizetype done = 0;
    while (done < contents.size()) {
        const ssize_t written = ::write(fd, contents.constData() + done, static_cast<size_t>(contents.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

std::optional<QString> SaveFileWhole(const PathBytes& path, const QByteArray& contents)
{
    QByteArray temporary = path.Bytes() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return ErrorText(errno);
    // A file the user edits is readable by others as the folder's other
    // configuration files usually are, not only by its owner.
    ::fchmod(fd, 0644);
    if (!WriteAll(fd, contents) || ::fsync(fd) != 0) {
        const int error = errno ? errno : ENOSPC;
        ::close(fd);
        ::unlink(temporary.constData());
        return ErrorText(error);
    }
    if (::close(fd) != 0 || ::rename(temporary.constData(), path.CStr()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return ErrorText(error);
    }
    return std::nullopt;
}
