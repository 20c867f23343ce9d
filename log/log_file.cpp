#include "log/log_file.h"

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
        fd = ::open(path.cStr(), common | O_RDWR, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        do {
            fd = ::open(path.cStr(), common | O_WRONLY, 0666);
        } while (fd < 0 && errno == EINTR);
    }
    return fd;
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

} // namespace

bool LogFileExists(const PathBytes& path)
{
    struct stat info {};
    return ::stat(path.cStr(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsEnterableFolder(const PathBytes& path)
{
    struct stat info {};
    return ::stat(path.cStr(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(path.cStr(), X_OK) == 0;
}

void LogFileWriter::close()
{
    // A close can be where a delayed write error shows (network folders),
    // but the records it would concern were told as written long ago; the
    // next write meets a file that has gone bad and reports it.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    end_ = -1;
}

bool LogFileWriter::stillAt(const PathBytes& path, off_t& size)
{
    struct stat info {};
    if (fd_ < 0 || !(path == path_) || ::stat(path.cStr(), &info) != 0 || info.st_dev != device_ ||
        info.st_ino != inode_ || info.st_mode != mode_ || info.st_uid != owner_ || info.st_gid != group_) {
        close();
        return false;
    }
    size = info.st_size;
    return true;
}

void LogFileWriter::open(const PathBytes& path, bool& created, off_t& size)
{
    created = false;
    bool readable = false;
    int fd = -1;
    if (!LogFileExists(path)) {
        fd = OpenFile(path, O_CREAT | O_EXCL, readable);
        if (fd >= 0) {
            created = true;
        } else {
            const int error = errno;
            // Something that is not a file holds the name: a folder, usually.
            if (error != EEXIST || !LogFileExists(path))
                throw LogErrorFor(error == EEXIST ? EISDIR : error);
            // The file appeared in the meantime: it is appended to.
        }
    }
    if (fd < 0) {
        fd = OpenFile(path, 0, readable);
        if (fd < 0)
            throw LogErrorFor(errno);
    }
    // Only a regular file takes log lines. A pipe would block or end the
    // program with SIGPIPE, a device would swallow the lines or fail oddly,
    // so either is refused as a file the program may not write.
    struct stat info {};
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = EACCES;
    if (error) {
        ::close(fd);
        if (created)
            ::unlink(path.cStr());
        throw LogErrorFor(error);
    }
    fd_ = fd;
    readable_ = readable;
    path_ = path;
    device_ = info.st_dev;
    inode_ = info.st_ino;
    mode_ = info.st_mode;
    owner_ = info.st_uid;
    group_ = info.st_gid;
    end_ = -1;
    size = info.st_size;
}

LogFileWriter::Outcome LogFileWriter::write(off_t size, const QByteArray& fileStart,
                                            std::span<const QByteArray> records)
{
    Outcome outcome;
    QByteArray head;
    if (size == 0)
        head = fileStart;
    else if (readable_ && !records.empty() && size != end_)
        head = LineEndBefore(fd_, size);

    off_t at = size;
    std::size_t next = 0;
    for (;;) {
        QByteArray bytes = head;
        for (std::size_t i = next; i < records.size(); ++i)
            bytes += records[i];
        if (bytes.isEmpty()) {
            outcome.written = records.size();
            return outcome;
        }
        ssize_t written;
        do {
            written = ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size()));
        } while (written < 0 && errno == EINTR);
        if (written < 0) {
            outcome.error = LogErrorFor(errno);
            close();
            return outcome;
        }
        if (written == bytes.size()) {
            end_ = at + written;
            outcome.written = records.size();
            return outcome;
        }
        // A regular file takes less only when the disk or the file size
        // limit runs out: it is cut back to the last whole record written,
        // and the records after it are tried again, which tells why they do
        // not fit.
        qsizetype whole = head.size();
        std::size_t kept = next;
        if (written >= whole) {
            while (kept < records.size() && whole + records[kept].size() <= written)
                whole += records[kept++].size();
        }
        if (kept == next) {
            if (::ftruncate(fd_, at) != 0) {
                // The partial line stays; the failure is reported just the same.
            }
            outcome.error = LogErrorFor(ENOSPC);
            close();
            return outcome;
        }
        if (::ftruncate(fd_, at + whole) != 0) {
            outcome.error = LogErrorFor(errno);
            close();
            return outcome;
        }
        at += whole;
        head.clear();
        next = kept;
        outcome.written = kept;
    }
}

LogFileWriter::Outcome LogFileWriter::append(const PathBytes& path, const QByteArray& fileStart,
                                             std::span<const QByteArray> records)
{
    bool created = false;
    off_t size = 0;
    try {
        if (!stillAt(path, size))
            open(path, created, size);
    } catch (const LogError& error) {
        close();
        Outcome failed;
        failed.error = error;
        return failed;
    }
    Outcome outcome = write(size, fileStart, records);
    if (outcome.error && created && outcome.written == 0)
        ::unlink(path.cStr());
    return outcome;
}
