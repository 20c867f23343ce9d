#pragma once

#include "core/path_bytes.h"

#include <QByteArray>

#include <optional>

// Every file the program reads is opened here, one way: without waiting
// (a pipe with no writer, a device that blocks on open, would otherwise
// hold the program before its first poll, beyond the reach of signals),
// and only when it is a regular file, told from the open descriptor rather
// than from the name, so nothing can be swapped in between. A symbolic
// link to a regular file is followed: the configuration files may be links
// by design; the files the program writes refuse links in their own way.

// An open descriptor, closed when it goes.
class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile();
    OpenFile(OpenFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Why a file could not be read.
enum class FileFault {
    Missing,      // nothing of that name (or a link to nothing)
    NotRegular,   // a folder, a pipe, a device or a socket in its place
    TooLarge,     // more bytes than the reader takes
    Unreadable,   // no permission, an input/output error and the like
};

// The file opened for reading, or why not. errno tells the cause of a
// failed open.
struct OpenedFile {
    OpenFile file;
    std::optional<FileFault> fault;
};
OpenedFile OpenRegularFile(const PathBytes& path);

// The whole file when it holds at most maxBytes, or why not.
struct FileReading {
    QByteArray bytes;
    std::optional<FileFault> fault;
};
FileReading ReadRegularFile(const PathBytes& path, qsizetype maxBytes);

// Reads up to `want` bytes at the descriptor's position, going on after
// signals; -1 on an error.
qsizetype ReadSome(int fd, char* into, qsizetype want);
