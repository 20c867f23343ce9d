#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// A failed SQLite call: its result code and the library's message.
struct SqliteError {
    int code = 0;
    QString message;
};

class SqliteStatement;

// Why a database file must not be opened: something other than a regular
// file (a symbolic link, dangling or not, a folder, a pipe) lies at its
// path or at the path of its -wal, -shm or -journal file. Nothing when
// each is a regular file or absent.
std::optional<QString> SqliteFileRefusal(const QByteArray& file);

// One SQLite connection, closed with its object. Calls report failure by
// returning the error instead of throwing.
class SqliteConnection {
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;

    // The page cache of every connection, in KiB.
    static constexpr int PageCacheKiB = 1024;

    // Opens the file (bytes as the system names it); readOnly never makes it.
    // A file that SqliteFileRefusal refuses is not opened
    // (SQLITE_CANTOPEN_SYMLINK, with the refusal as the message).
    std::optional<SqliteError> open(const QByteArray& file, bool readOnly, int busyTimeoutMs);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Runs one or more statements without results.
    std::optional<SqliteError> execute(const char* sql);
    // The first column of the first row of a query, as an integer; nothing
    // when the query gives no row or fails.
    std::optional<qint64> queryInteger(const char* sql);
    qint64 lastInsertId() const;

    SqliteError lastError() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// One prepared statement, finalised with its object.
class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return statement_ != nullptr; }
    SqliteStatement& bind(int index, qint64 value);
    SqliteStatement& bind(int index, double value);
    SqliteStatement& bind(int index, const QString& value);
    SqliteStatement& bind(int index, std::optional<double> value);
    SqliteStatement& bindNull(int index);

    // Steps once: true while there is a row; false at the end or on a
    // failure (then Failed() tells it).
    bool step();
    // Runs to the end; the error when it failed.
    std::optional<SqliteError> run();
    void reset();
    bool failed() const { return failed_; }
    SqliteError error() const;

    int columnCount() const;
    qint64 integer(int column) const;
    double real(int column) const;
    bool isNull(int column) const;
    // Whether the column holds an integer (not a real, text or NULL).
    bool isInteger(int column) const;
    // What the column holds, in one call: for rows read by the thousand.
    enum class Held { Integer, Real, Null, Other };
    Held holds(int column) const;
    QString string(int column) const;

private:
    SqliteConnection& connection_;
    sqlite3_stmt* statement_ = nullptr;
    bool failed_ = false;
    int lastCode_ = 0;
};

// The SQLite result codes the store tells apart.
bool IsBusy(const SqliteError& error);
bool IsDiskFull(const SqliteError& error);
bool IsReadOnly(const SqliteError& error);
