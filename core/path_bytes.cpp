/*
 * Builds, tidies and tests file system paths as raw bytes. Text is encoded on the way in and
 * decoded for display alone, so joining and cleaning leave the bytes of a name as they are. The
 * functions at the end ask the system about folders or create them.
 */
#include "core/path_bytes.h"

#include "core/text_encoding.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

PathBytes::PathBytes(const QString& text) : bytes_(QFile::encodeName(text)) {}

PathBytes::PathBytes(const char* text) : bytes_(text) {}

PathBytes PathBytes::fromBytes(QByteArray bytes)
{
    PathBytes path;
    path.bytes_ = std::move(bytes);
    return path;
}

PathBytes PathBytes::join(const QByteArray& name) const
{
    if (bytes_.isEmpty() || bytes_.endsWith('/'))
        return fromBytes(bytes_ + name);
    return fromBytes(bytes_ + '/' + name);
}

PathBytes PathBytes::joinText(const QString& name) const
{
    return join(QFile::encodeName(name));
}

// Works on the text alone, so "link/.." drops "link" even where it is a symbolic link. An empty
// path stays empty.
PathBytes PathBytes::cleaned() const
{
    if (bytes_.isEmpty())
        return *this;
    const bool absolute = isAbsolute();
    QList<QByteArray> parts;
    for (const QByteArray& part : bytes_.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." cancels the part before it unless that is itself a kept "..": "a/../../b"
            // becomes "../b".
            if (!parts.isEmpty() && parts.last() != "..") {
                parts.removeLast();
                continue;
            }
            if (absolute)
                continue;   // nothing is above the root
        }
        parts.append(part);
    }
    QByteArray cleaned = absolute ? QByteArray("/") : QByteArray();
    cleaned += parts.join('/');
    if (cleaned.isEmpty())
        cleaned = ".";
    return fromBytes(cleaned);
}

QString PathBytes::display() const
{
    return DisplayText(bytes_);
}

PathBytes CurrentFolder()
{
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr)
            return PathBytes::fromBytes(QByteArray(buffer.data()));
        // ERANGE means the buffer was too small; it doubles from 4096 bytes, and 2 MiB is the last
        // size tried.
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool IsFolder(const PathBytes& path)
{
    struct stat info {};
    return ::stat(path.cStr(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeFolders(const PathBytes& path)
{
    if (IsFolder(path))
        return true;
    const QByteArray& bytes = path.bytes();
    // The search starts at 1 to skip the root's slash: "/a/b" makes "/a", then "/a/b".
    for (qsizetype slash = bytes.indexOf('/', 1); ; slash = bytes.indexOf('/', slash + 1)) {
        const QByteArray upTo = slash < 0 ? bytes : bytes.left(slash);
        // EEXIST also comes back for a plain file of that name, which the IsFolder call at the end
        // tells apart.
        if (!upTo.isEmpty() && ::mkdir(upTo.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    return IsFolder(path);
}
