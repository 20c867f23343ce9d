#pragma once

#include "core/path_bytes.h"
#include "log/log_error.h"

#include <QByteArray>

#include <optional>
#include <span>
#include <sys/types.h>

// Whether a file of that path exists; a folder of that name does not count.
bool LogFileExists(const PathBytes& path);

// Whether the path names a folder the program could enter (and so keep its
// log files in).
bool IsEnterableFolder(const PathBytes& path);

// The day's file, held open from one write to the next. Before each write
// the path is looked at once (one stat): a file removed, replaced, or given
// other permissions or another owner since it was opened is closed and the
// path opened again, so every write goes where the path leads now and meets
// the access it has now. A failed write closes the file too.
//
// The file is opened without waiting and written only when it is a regular
// file: a pipe or a device in the file's place fails at once. A file found
// empty (its header was never written) gets fileStart first; one whose last
// line was left unended (a power cut, another program's partial write) gets
// that line ended first, so the new lines start on a line of their own and
// the torn line stays as it was. The lines go out in one write; should the
// disk or the file size limit take only part of them, the file is cut back
// to its last whole line and the rest is tried again, so a record is on
// disk whole or not at all, and every record that fits is kept.
class LogFileWriter {
public:
    LogFileWriter() = default;
    ~LogFileWriter() { close(); }
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    struct Outcome {
        std::size_t written = 0;         // records on disk, from the first
        std::optional<LogError> error;   // why the next one is not
    };
    // Appends the records (each a whole line with its end) to the file at
    // path, creating the file with fileStart first when there is none. A
    // file this call created and could not put a record or, with no
    // records, its header into is removed again, so the next attempt starts
    // it afresh. With no records, only a new or empty file is written to.
    Outcome append(const PathBytes& path, const QByteArray& fileStart, std::span<const QByteArray> records);

    void close();
    bool isOpen() const { return fd_ >= 0; }

private:
    // Whether the file open now is still the one at path; closes it if not.
    bool stillAt(const PathBytes& path, off_t& size);
    // Opens the file at path (creating it when missing); size is what it
    // holds. Raises LogError.
    void open(const PathBytes& path, bool& created, off_t& size);
    Outcome write(off_t size, const QByteArray& fileStart, std::span<const QByteArray> records);

    int fd_ = -1;
    bool readable_ = false;
    PathBytes path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    off_t end_ = -1;   // where this writer's last line ended; -1 unknown
};
