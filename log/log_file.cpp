#include "log/log_file.h"

#include "log/log_error.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int OpenFile(const QByteArray& name, int flags)
{
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_WRONLY | O_APPEND | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Writes the whole buffer in one call. A regular file takes less only when
// the disk or the file size limit runs out.
void WriteWhole(int fd, const QByteArray& bytes)
{
    struct stat before {};
    const bool sizeKnown = ::fstat(fd, &before) == 0;
    ssize_t written;
    do {
        written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        throw LogErrorFor(errno);
    if (written != bytes.size()) {
        if (sizeKnown && ::ftruncate(fd, before.st_size) != 0) {
            // The partial line stays; the failure is reported just the same.
        }
        throw LogErrorFor(ENOSPC);
    }
}

void WriteAndClose(int fd, const QByteArray& bytes)
{
    try {
        WriteWhole(fd, bytes);
    } catch (...) {
        ::close(fd);
        throw;
    }
    // A close can be where a delayed write error shows (network folders),
    // so it is checked too; it is never retried, the descriptor is gone.
    if (::close(fd) != 0 && errno != EINTR)
        throw LogErrorFor(errno);
}

} // namespace

bool LogFileExists(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsEnterableFolder(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    return ::stat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(name.constData(), X_OK) == 0;
}

void AppendToLogFile(const QString& path, const QByteArray& lines)
{
    const int fd = OpenFile(QFile::encodeName(path), 0);
    if (fd < 0)
        throw LogErrorFor(errno);
    WriteAndClose(fd, lines);
}

void CreateLogFile(const QString& path, const QByteArray& fileStart, const QByteArray& lines)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = OpenFile(name, O_CREAT | O_EXCL);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST && LogFileExists(path)) {
            AppendToLogFile(path, lines);
            return;
        }
        // Something that is not a file holds the name: a folder, usually.
        throw LogErrorFor(error == EEXIST ? EISDIR : error);
    }
    try {
        WriteAndClose(fd, fileStart + lines);
    } catch (...) {
        ::unlink(name.constData());
        throw;
    }
}
