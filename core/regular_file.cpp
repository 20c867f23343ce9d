#include "core/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OpenFile::~OpenFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

OpenedFile OpenRegularFile(const PathBytes& path)
{
    int fd;
    do
        fd = ::open(path.cStr(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    OpenedFile opened{OpenFile(fd), std::nullopt};
    if (fd < 0) {
        const int error = errno;
        opened.fault = error == ENOENT ? FileFault::Missing
                       : error == EISDIR || error == ENXIO || error == ENODEV ? FileFault::NotRegular
                                                                               : FileFault::Unreadable;
        errno = error;
        return opened;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        opened.fault = FileFault::Unreadable;
        opened.file = OpenFile();
        return opened;
    }
    if (!S_ISREG(info.st_mode)) {
        opened.fault = FileFault::NotRegular;
        opened.file = OpenFile();
        return opened;
    }
    // Reads of a regular file never wait anyway; the flag is dropped so
    // that nothing downstream mistakes it for a pipe.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return opened;
}

qsizetype ReadSome(int fd, char* into, qsizetype want)
{
    ssize_t got;
    do
        got = ::read(fd, into, static_cast<size_t>(want));
    while (got < 0 && errno == EINTR);
    return got;
}

FileReading ReadRegularFile(const PathBytes& path, qsizetype maxBytes)
{
    OpenedFile opened = OpenRegularFile(path);
    if (opened.fault)
        return {{}, opened.fault};
    // One byte more than the bound tells a file of just the bound from a
    // longer one; the size the file claims is not trusted (it may grow).
    constexpr qsizetype Chunk = 64 * 1024;
    QByteArray bytes;
    for (;;) {
        const qsizetype before = bytes.size();
        const qsizetype want = std::min(Chunk, maxBytes + 1 - before);
        bytes.resize(before + want);
        const qsizetype got = ReadSome(opened.file.fd(), bytes.data() + before, want);
        if (got < 0)
            return {{}, FileFault::Unreadable};
        bytes.resize(before + got);
        if (bytes.size() > maxBytes)
            return {{}, FileFault::TooLarge};
        if (got == 0)
            return {bytes, std::nullopt};
    }
}
