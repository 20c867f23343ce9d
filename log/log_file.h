#pragma once

#include "core/path_bytes.h"

#include <QByteArray>

// Whether a file of that path exists; a folder of that name does not count.
bool LogFileExists(const PathBytes& path);

// Whether the path names a folder the program could enter (and so keep its
// log files in).
bool IsEnterableFolder(const PathBytes& path);

// Both writers open the file without waiting and write only into a regular
// file: a pipe or a device in the file's place raises a LogError at once.
// Each puts its bytes on disk with a single write, so a record is there
// whole or not at all, even when the process is killed right then. Every
// failure, a short write included, raises a LogError; a short write is cut
// off again so the file never keeps half a line.

// Appends lines to a file that exists. A file found empty (its header was
// never written) gets fileStart first; one whose last line was left
// unended (a power cut, another program's partial write) gets that line
// ended first, so the new lines start on a line of their own and the torn
// line stays as it was. With no lines to add, only an empty file is
// written to.
void AppendToLogFile(const PathBytes& path, const QByteArray& fileStart, const QByteArray& lines);

// Creates the file with fileStart followed by lines. Should the file have
// appeared in the meantime, lines are appended to it as above. A file this
// call created and could not fill is removed again, so the next attempt
// starts it afresh with its header.
void CreateLogFile(const PathBytes& path, const QByteArray& fileStart, const QByteArray& lines);
