#include "app/service/folder_lock.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process id written in the lock file; 0 when there is none (yet).
qint64 ReadHolder(int fd)
{
    char bytes[32] = {};
    const ssize_t got = ::pread(fd, bytes, sizeof bytes - 1, 0);
    if (got <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(bytes, got).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// What lies where the lock file belongs, for the message.
QString KindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QString::fromUtf8("szimbolikus link");
    if (S_ISDIR(mode))
        return QString::fromUtf8("könyvtár");
    if (S_ISFIFO(mode))
        return QString::fromUtf8("nevesített cső");
    if (S_ISSOCK(mode))
        return QString::fromUtf8("foglalat");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QString::fromUtf8("eszközfájl");
    return QString::fromUtf8("nem közönséges fájl");
}

void WriteHolder(int fd)
{
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
}

} // namespace

FolderLock::FolderLock(const PathBytes& folder) : folder_(folder)
{
    const PathBytes path = folder.join(FileName);
    // What is there is looked at before it is opened: a device or a pipe
    // is never opened at all.
    struct stat seen {};
    if (::lstat(path.cStr(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
        blockedBy_ = KindOf(seen.st_mode);
        state_ = State::Blocked;
        return;
    }
    // Close-on-exec: the alarm program must not inherit the lock and keep
    // the folder after this copy has ended. No link is followed, and with
    // O_CREAT a dangling link is not made into a file either.
    const int common = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool writable = true;
    do
        fd_ = ::open(path.cStr(), O_RDWR | O_CREAT | common, 0644);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A lock file this user may not write (another user's, or on a
        // read-only mount) still locks: flock needs only an open file.
        writable = false;
        do
            fd_ = ::open(path.cStr(), O_RDONLY | common);
        while (fd_ < 0 && errno == EINTR);
    }
    if (fd_ < 0) {
        // Nothing there and nothing can be made (a read-only folder): the
        // program runs without a lock, as it always could there. Anything
        // that is there but could not be opened is in the way.
        struct stat after {};
        if (::lstat(path.cStr(), &after) == 0) {
            blockedBy_ = S_ISREG(after.st_mode) ? QStringLiteral("egy fájl, amely nem nyitható meg")
                                                : KindOf(after.st_mode);
            state_ = State::Blocked;
        }
        return;
    }
    // Swapped in between the look and the open: judged on what was opened.
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        blockedBy_ = KindOf(info.st_mode);
        ::close(fd_);
        fd_ = -1;
        state_ = State::Blocked;
        return;
    }
    int locked;
    do
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        state_ = State::Held;
        holder_ = ::getpid();
        if (writable)
            WriteHolder(fd_);
        return;
    }
    if (errno != EWOULDBLOCK) {
        // A file system without locks: nothing can be told about others.
        ::close(fd_);
        fd_ = -1;
        return;
    }
    state_ = State::Taken;
    // The holder writes its id just after taking the lock; a copy started
    // at the same moment may look before that.
    const QDeadlineTimer deadline(500);
    while ((holder_ = ReadHolder(fd_)) == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    ::close(fd_);
    fd_ = -1;
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString FolderLock::refusal() const
{
    if (state_ == State::Blocked)
        return QString::fromUtf8("A munkakönyvtár (%1) zárolófájlja nem használható: a %2 helyén %3 áll. Törölje "
                                 "vagy nevezze át, és indítsa újra a programot; a program maga hozza létre.")
            .arg(folder_.display(), folder_.join(FileName).display(), blockedBy_);
    const QString process = holder_ > 0 ? QString::number(holder_) : QStringLiteral("?");
    return QString::fromUtf8("A munkakönyvtárat (%1) már egy másik Dravon5 checker használja (folyamat: %2).")
        .arg(folder_.display(), process);
}
