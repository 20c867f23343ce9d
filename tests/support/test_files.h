#pragma once

#include <QByteArray>
#include <QString>

// A case's files in its own folder. A file that cannot be written fails the
// case where it was asked for, with the file's path, instead of leaving the
// program under test to read something else.

// Writes the bytes, all of them, replacing what was there.
void WriteFile(const QString& path, const QByteArray& bytes);

// Writes the bytes under another name and renames that into place, so a
// program reading the file at any moment sees the old bytes or the new,
// never a part.
void ReplaceFile(const QString& path, const QByteArray& bytes);

// The file's bytes; empty when it cannot be read.
QByteArray ReadFile(const QString& path);
