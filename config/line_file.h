#pragma once

#include "core/text.h"
#include "core/path_bytes.h"

#include <QList>
#include <QString>

#include <optional>

// Cuts file contents into lines as the configuration files are read: a line
// ends at CR LF, a lone LF or a lone CR; a break at the very end starts no
// further line, so empty contents have no lines. Everything from the first
// NUL byte on is ignored. The bytes are kept as they are; a byte-order mark
// stays part of the first line.
QList<Text> SplitLines(const QByteArray& contents);

// The most of a configuration file that is ever read. The lines a loader
// uses must lie within it; a file that needs more is refused.
inline constexpr qsizetype MaxLineFileBytes = qsizetype(16) << 20;

// Every line of the file, for ReadLines.
inline constexpr qsizetype AllLines = -1;

// Reads the first maxLines lines of a file (every line with AllLines), cut
// as above. Reading stops once those lines are whole, at a NUL byte or at
// the end of the file, so a long file costs no more than its used lines.
// Only a regular file is read: a missing file, a folder, a pipe or a device
// of that name, a file that cannot be opened or read, and one whose lines
// run past MaxLineFileBytes give nothing. Nothing here waits: a pipe
// without a writer is refused at once.
std::optional<QList<Text>> ReadLines(const PathBytes& path, qsizetype maxLines = AllLines);

// Why ReadLines gave nothing for the path, in Hungarian, as far as can be
// told afterwards: no such file, a folder or something else that is no
// regular file in its place, no permission to read, a file too long.
struct UnreadableFile {
    QString cause;
    bool missing = false;
};
UnreadableFile UnreadableCause(const PathBytes& path);
