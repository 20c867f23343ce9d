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

// The contents in a new file beside path, on the disk and closed: its name,
// or the system's description of the failure (nothing is left behind then).
std::optional<QByteArray> WriteBeside(const PathBytes& path, const QByteArray& contents, QString& error,
                                      mode_t mode = 0644)
{
    QByteArray temporary = path.bytes() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = ErrorText(errno);
        return std::nullopt;
    }
    // A file the user edits is readable by others as the folder's other
    // configuration files usually are, not only by its owner.
    // A secret's file (mode 0600) keeps the mode mkostemp gave it.
    ::fchmod(fd, mode);
    if (!WriteAll(fd, contents) || ::fsync(fd) != 0) {
        error = ErrorText(errno ? errno : ENOSPC);
        ::close(fd);
        ::unlink(temporary.constData());
        return std::nullopt;
    }
    if (::close(fd) != 0) {
        error = ErrorText(errno);
        ::unlink(temporary.constData());
        return std::nullopt;
    }
    return temporary;
}

} // namespace

std::optional<QString> SaveFileWhole(const PathBytes& path, const QByteArray& contents)
{
    return SaveFileWholeWithMode(path, contents, 0644);
}

std::optional<QString> SavePrivateFileWhole(const PathBytes& path, const QByteArray& contents)
{
    return SaveFileWholeWithMode(path, contents, 0600);
}

std::optional<QString> SaveFileWholeWithMode(const PathBytes& path, const QByteArray& contents, unsigned mode)
{
    QString error;
    const std::optional<QByteArray> temporary = WriteBeside(path, contents, error, mode_t(mode));
    if (!temporary)
        return error;
    if (::rename(temporary->constData(), path.cStr()) != 0) {
        const int failure = errno;
        ::unlink(temporary->constData());
        return ErrorText(failure);
    }
    return std::nullopt;
}

NewFileSave SaveNewFileWhole(const PathBytes& path, const QByteArray& contents)
{
    NewFileSave save;
    // A dangling link counts: something is there under that name.
    struct stat info {};
    if (::lstat(path.cStr(), &info) == 0) {
        save.outcome = NewFileSave::Outcome::Existed;
        return save;
    }
    const std::optional<QByteArray> temporary = WriteBeside(path, contents, save.error);
    if (!temporary)
        return save;
    if (::link(temporary->constData(), path.cStr()) == 0)
        save.outcome = NewFileSave::Outcome::Written;
    else if (errno == EEXIST)
        save.outcome = NewFileSave::Outcome::Existed;
    else
        save.error = ErrorText(errno);
    ::unlink(temporary->constData());
    return save;
}
