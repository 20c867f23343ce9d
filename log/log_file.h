#pragma once

#include <QByteArray>
#include <QString>

// Whether a file of that path exists; a folder of that name does not count.
bool LogFileExists(const QString& path);

// Whether the path names a folder the program could enter (and so keep its
// log files in).
bool IsEnterableFolder(const QString& path);

// Both writers put each line on disk with a single write, so a record is
// there whole or not at all, even when the process is killed right then.
// Every failure, a short write included, raises a LogError; a short write
// is cut off again so the file never keeps half a line.

// Appends to a file that exists.
void AppendToLogFile(const QString& path, const QByteArray& lines);

// Creates the file with fileStart followed by lines. Should the file have
// appeared in the meantime, lines are appended to it and fileStart is left
// out. A file this call created and could not fill is removed again, so the
// next attempt starts it afresh with its header.
void CreateLogFile(const QString& path, const QByteArray& fileStart, const QByteArray& lines);
