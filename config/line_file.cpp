#include "config/line_file.h"

#include "core/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr qsizetype ChunkBytes = 64 * 1024;

// Counts the line ends in bytes, a CR LF as one. crPending carries a CR at
// the end of one chunk over to the next, whose LF then belongs to it.
qsizetype CountLineEnds(const char* bytes, qsizetype size, bool& crPending)
{
    qsizetype ends = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char byte = bytes[i];
        if (byte == '\n' && crPending) {
            crPending = false;
            continue;
        }
        crPending = byte == '\r';
        if (byte == '\r' || byte == '\n')
            ++ends;
    }
    return ends;
}

} // namespace

QList<Text> SplitLines(const QByteArray& contents)
{
    qsizetype end = contents.indexOf('\0');
    if (end < 0)
        end = contents.size();

    QList<Text> lines;
    qsizetype start = 0;
    while (start < end) {
        qsizetype at = start;
        while (at < end && contents[at] != '\r' && contents[at] != '\n')
            ++at;
        lines.append(contents.mid(start, at - start));
        if (at < end) {
            const bool crLf = contents[at] == '\r' && at + 1 < end && contents[at + 1] == '\n';
            at += crLf ? 2 : 1;
        }
        start = at;
    }
    return lines;
}

std::optional<QList<Text>> ReadLines(const PathBytes& path, qsizetype maxLines)
{
    const OpenedFile file = OpenRegularFile(path);
    if (file.fault)
        return std::nullopt;

    QByteArray contents;
    qsizetype lineEnds = 0;
    bool crPending = false;
    for (;;) {
        // One byte more than the bound is asked for, so a file of just the
        // bound is told from a longer one.
        const qsizetype before = contents.size();
        const qsizetype want = std::min(ChunkBytes, MaxLineFileBytes + 1 - before);
        contents.resize(before + want);
        const qsizetype got = ReadSome(file.file.fd(), contents.data() + before, want);
        if (got < 0)
            return std::nullopt;
        contents.resize(before + got);
        if (got == 0)
            break;   // the end of the file
        const char* fresh = contents.constData() + before;
        if (std::memchr(fresh, '\0', static_cast<size_t>(got)) != nullptr)
            break;   // nothing after a NUL counts
        lineEnds += CountLineEnds(fresh, got, crPending);
        if (maxLines >= 0 && lineEnds >= maxLines)
            break;   // the lines asked for are whole
        if (contents.size() > MaxLineFileBytes)
            return std::nullopt;
    }

    QList<Text> lines = SplitLines(contents);
    if (maxLines >= 0 && lines.size() > maxLines)
        lines.resize(maxLines);
    return lines;
}

UnreadableFile UnreadableCause(const PathBytes& path)
{
    struct stat info {};
    if (::stat(path.cStr(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT)
            return {QStringLiteral("a fájl nem létezik"), true};
        return {QStringLiteral("a fájl nem érhető el (%1)").arg(QString::fromLocal8Bit(std::strerror(error)))};
    }
    if (S_ISDIR(info.st_mode))
        return {QStringLiteral("ezen a néven egy könyvtár áll, nem fájl")};
    if (!S_ISREG(info.st_mode))
        return {QStringLiteral("ezen a néven nem közönséges fájl áll (cső, eszköz vagy foglalat)")};
    if (const OpenedFile file = OpenRegularFile(path); !file.file.isOpen()) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            return {QStringLiteral("a fájlt nincs jog olvasni")};
        return {QStringLiteral("a fájl nem nyitható meg (%1)").arg(QString::fromLocal8Bit(std::strerror(error)))};
    }
    if (info.st_size > MaxLineFileBytes)
        return {QStringLiteral("a fájl használt sorai nem férnek az első 16 MiB-ba")};
    return {QStringLiteral("a fájl nem olvasható")};
}
