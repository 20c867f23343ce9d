#include "log/log_file.h"

#include "log/log_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens for appending without waiting: a pipe with no reader fails at once
// instead of holding the program until one comes. Read access is asked for
// too, to look at the file's last bytes; a file that may only be written is
// opened for writing alone.
int OpenFile(const PathBytes& path, int flags, bool& readable)
{
    const int common = flags | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd;
    readable = true;
    do {
        fd = ::open(path.CStr(), common | O_RDWR, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        do {
            fd = ::open(path.CStr(), common | O_WRONLY, 0666);
        } while (fd < 0 && errno == EINTR);
    }
    return fd;
}

// Closes the descriptor and raises the error; errno is read by the caller.
[[noreturn]] void CloseAndThrow(int fd, int error)
{
    ::close(fd);
    throw LogErrorFor(error);
}

// Only a regular file takes log lines. A pipe would block or end the
// program with SIGPIPE, a device would swallow the lines or fail oddly, so
// either is refused as a file the program may not write.
void RequireRegularFile(int fd, struct stat& info)
{
    if (::fstat(fd, &info) != 0)
        CloseAndThrow(fd, errno);
    if (!S_ISREG(info.st_mode))
        CloseAndThrow(fd, EACCES);
}

// What has to come before new lines so that they start a line of their own:
// nothing after a line end, the LF of a CR LF cut after its CR, and a whole
// CR LF after a torn line. A lone LF already ends a line.
QByteArray LineEndBefore(int fd, off_t size)
{
    char last = '\n';
    ssize_t got;
    do {
        got = ::pread(fd, &last, 1, size - 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1 || last == '\n')
        return {};
    if (last == '\r')
        return QByteArrayLiteral("\n");
    return QByteArrayLiteral("\r\n");
}

// Writes the whole buffer in one call. A regular file takes less only when
// the disk or the file size limit runs out.
void WriteWhole(int fd, off_t sizeBefore, const QByteArray& bytes)
{
    ssize_t written;
    do {
        written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        throw LogErrorFor(errno);
    if (written != bytes.size()) {
        if (::ftruncate(fd, sizeBefore) != 0) {
            // The partial line stays; the failure is reported just the same.
        }
        throw LogErrorFor(ENOSPC);
    }
}

void WriteAndClose(int fd, off_t sizeBefore, const QByteArray& bytes)
{
    try {
        if (!bytes.isEmpty())
            WriteWhole(fd, sizeBefore, bytes);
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

bool LogFileExists(const PathBytes& path)
{
    struct stat info {};
    return ::stat(path.CStr(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsEnterableFolder(const PathBytes& path)
{
    struct stat info {};
    return ::stat(path.CStr(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.CStr(), X_OK) == 0;
}

void AppendToLogFile(const PathBytes& path, const QByteArray& fileStart, const QByteArray& lines)
{
    bool readable = false;
    const int fd = OpenFile(path, 0, readable);
    if (fd < 0)
        throw LogErrorFor(errno);
    struct stat info {};
    RequireRegularFile(fd, info);
    QByteArray bytes;
    if (info.st_size == 0)
        bytes = fileStart;
    else if (readable && !lines.isEmpty())
        bytes = LineEndBefore(fd, info.st_size);
    WriteAndClose(fd, info.st_size, bytes + lines);
}

void CreateLogFile(const PathBytes& path, const QByteArray& fileStart, const QByteArray& lines)
{
    bool readable = false;
    const int fd = OpenFile(path, O_CREAT | O_EXCL, readable);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST && LogFileExists(path)) {
            AppendToLogFile(path, fileStart, lines);
            return;
        }
        // Something that is not a file holds the name: a folder, usually.
        throw LogErrorFor(error == EEXIST ? EISDIR : error);
    }
    try {
        WriteAndClose(fd, 0, fileStart + lines);
    } catch (...) {
        ::unlink(path.CStr());
        throw;
    }
}
