#pragma once

#include "core/path_bytes.h"

#include <QByteArray>

#include <optional>

// Replaces the file with contents in one step: the bytes go to a new file
// beside it, reach the disk, and then take the old file's name, so a crash
// or a full disk leaves either the old file or the new one, never a mix.
// The path stays in bytes, so a folder named in any encoding works.
// Nothing on success; the system's description of the failure otherwise.
std::optional<QString> SaveFileWhole(const PathBytes& path, const QByteArray& contents);
// The same for a file only its owner may read (a password): mode 0600 from
// its first byte, so it is never readable by others even for a moment.
std::optional<QString> SavePrivateFileWhole(const PathBytes& path, const QByteArray& contents);
std::optional<QString> SaveFileWholeWithMode(const PathBytes& path, const QByteArray& contents, unsigned mode);

// Creates the file with contents in one step, only where nothing stands
// under its name: written beside, on the disk, then linked under the name,
// which fails rather than replace an entry that is there (even one made
// meanwhile by another process). Written, Existed (nothing written), or the
// system's description of the failure.
struct NewFileSave {
    enum class Outcome { Written, Existed, Failed } outcome = Outcome::Failed;
    QString error;
};
NewFileSave SaveNewFileWhole(const PathBytes& path, const QByteArray& contents);
