#pragma once

#include <QByteArray>
#include <QString>

// Whether a file of that path exists; a folder of that name does not count.
bool LogFileExists(const QString& path);

// Whether the path names a folder the program could enter (and so keep its
// log files in).
bool IsEnterableFolder(const QString& path);

// Appends the bytes to the file with a single write, so a record is either
// on disk whole or not at all, even when the process is killed right then.
// With createNew the file is created if missing; otherwise it must exist.
// Every failure, a short write included, raises a LogError; a short write
// is cut off again so the file never keeps half a line.
void AppendToLogFile(const QString& path, const QByteArray& bytes, bool createNew);
