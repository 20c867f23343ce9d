#include "app/folder_lock.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

void WriteHolder(int fd)
{
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
}

} // namespace

FolderLock::FolderLock(const PathBytes& folder) : folder_(folder)
{
    // Close-on-exec: the alarm program must not inherit the lock and keep
    // the folder after this copy has ended.
    const PathBytes path = folder.Join(FileName);
    do
        fd_ = ::open(path.CStr(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        return;
    int locked;
    do
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked == 0) {
        state_ = State::Held;
        holder_ = ::getpid();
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
    const QString process = holder_ > 0 ? QString::number(holder_) : QStringLiteral("?");
    return QString::fromUtf8("A munkakönyvtárat (%1) már egy másik Dravon5 checker használja (folyamat: %2).")
        .arg(folder_.Display(), process);
}
