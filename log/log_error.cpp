#include "log/log_error.h"

#include <cerrno>

IoErrorText IoErrorFor(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
        return {2, QStringLiteral("File not found")};
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
        return {3, QStringLiteral("Invalid filename")};
    case EMFILE:
    case ENFILE:
        return {4, QStringLiteral("Too many open files")};
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:   // a folder where the file belongs
    case ENXIO:    // a pipe with no reader where the file belongs
        return {5, QStringLiteral("File access denied")};
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return {101, QStringLiteral("Disk full")};
    default:
        return {errorNumber, QStringLiteral("I/O error %1").arg(errorNumber)};
    }
}

LogError LogErrorFor(int errorNumber)
{
    IoErrorText text = IoErrorFor(errorNumber);
    return LogError(text.code, std::move(text.message));
}
