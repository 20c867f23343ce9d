#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

// A file system path as the system's bytes. A folder whose name is not UTF-8
// (an ISO-8859-2 "Mérés" copied from a Windows share) keeps its bytes in
// every path built from it, where a QString would turn them into
// replacement characters and name a folder that does not exist.
class PathBytes {
public:
    PathBytes() = default;
    // A path written as text, in the encoding Qt gives file names (UTF-8).
    PathBytes(const QString& text);   // NOLINT: text paths stand in for byte paths
    PathBytes(const char* text);      // NOLINT
    static PathBytes fromBytes(QByteArray bytes);

    const QByteArray& bytes() const { return bytes_; }
    const char* cStr() const { return bytes_.constData(); }
    bool isEmpty() const { return bytes_.isEmpty(); }
    bool isAbsolute() const { return bytes_.startsWith('/'); }

    // This folder, then "/" (unless it ends with one already), then name.
    PathBytes join(const QByteArray& name) const;
    // A name given as text, encoded as file names are.
    PathBytes joinText(const QString& name) const;

    // "." and ".." resolved and repeated slashes merged, as QDir::cleanPath
    // does for text.
    PathBytes cleaned() const;

    // For the user: decoded as other texts are, UTF-8 when it is valid and
    // Windows-1250 otherwise.
    QString display() const;

    friend bool operator==(const PathBytes& a, const PathBytes& b) { return a.bytes_ == b.bytes_; }
    friend void PrintTo(const PathBytes& path, std::ostream* os) { *os << '"' << path.bytes_.toStdString() << '"'; }

private:
    QByteArray bytes_;
};

// The process's current folder as the system gives it; empty when it cannot
// be told (the folder was removed).
PathBytes CurrentFolder();

// Whether the path names a folder.
bool IsFolder(const PathBytes& path);

// Makes the folder and every missing folder above it; true when it is there.
bool MakeFolders(const PathBytes& path);
