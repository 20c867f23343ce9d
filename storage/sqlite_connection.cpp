/*
 * SQLite's connection and statement handles are held by objects that free them on destruction and
 * hand failures back as values. A connection is opened first, after a check of what lies at its
 * paths; statements are then prepared on it, bound, stepped and read. A failed prepare is only
 * remembered by the statement: step() returns false, and run() or error() gives the reason. The
 * last functions sort error codes into the kinds a caller acts on.
 */
#include "storage/sqlite_connection.h"

#include <sqlite3.h>

#include <utility>

#include <sys/stat.h>

SqliteConnection::~SqliteConnection()
{
    close();
}

// The source is left with a null handle, so its destructor has nothing to close and the handle is
// not closed twice.
SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept
{
    // Without this test a self-move would close the handle and then keep nothing.
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

namespace {

// What lies at the path, when it is something other than a regular file:
// SQLite would follow a link there (and write its journal beside the
// link's target, or make a dangling link's target), or use a pipe or a
// folder as it could.
std::optional<QString> NotARegularFile(const QByteArray& path)
{
    struct stat info {};
    // lstat describes a link itself, where stat would describe its target. A path that cannot be
    // examined, such as a file not made yet, raises no objection here and is left to the open that
    // follows.
    if (::lstat(path.constData(), &info) != 0 || S_ISREG(info.st_mode))
        return std::nullopt;
    const QString what = S_ISLNK(info.st_mode)   ? QStringLiteral("szimbolikus link")
                         : S_ISDIR(info.st_mode) ? QStringLiteral("könyvtár")
                                                 : QStringLiteral("nem közönséges fájl");
    return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), what);
}

} // namespace

std::optional<QString> SqliteFileRefusal(const QByteArray& file)
{
    // The write-ahead log, its shared memory file and the rollback journal are looked at along
    // with the database, since SQLite opens them by name beside it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (std::optional<QString> found = NotARegularFile(file + suffix))
            return QStringLiteral("a helyén nem közönséges fájl áll (%1); törölje vagy nevezze át").arg(*found);
    }
    return std::nullopt;
}

std::optional<SqliteError> SqliteConnection::open(const QByteArray& file, bool readOnly, int busyTimeoutMs)
{
    // An earlier handle is released first, as the open below overwrites the pointer.
    close();
    // Looked at before SQLite touches anything there; "as the library
    // finds it" would be too late for a link.
    if (std::optional<QString> refusal = SqliteFileRefusal(file))
        return SqliteError{SQLITE_CANTOPEN_SYMLINK, *refusal};
    // Only a writable open creates a missing file. NOMUTEX leaves out SQLite's own lock on the
    // connection, so two threads must not use it at the same time.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                      | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(file.constData(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails, and it carries the detailed
        // message, so the text is copied before close(). Without a handle only the code's general
        // text is left.
        SqliteError error{code, db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code))};
        close();
        return error;
    }
    // Lets the codes that step() stores carry the same detail as those from lastError().
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // The page cache has a bound of its own, set here rather than left to
    // the library's default, so a connection held for the whole run (the
    // writer's) stays the same size however large the file grows.
    const QByteArray cache = "PRAGMA cache_size=-" + QByteArray::number(PageCacheKiB);
    // A negative cache_size counts KiB instead of pages. The result is ignored, as the connection
    // also works with the default size.
    sqlite3_exec(db_, cache.constData(), nullptr, nullptr, nullptr);
    return std::nullopt;
}

void SqliteConnection::close()
{
    // With close_v2 a connection that still has unfinalized statements lives on inside SQLite
    // until the last one is finalized.
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::optional<SqliteError> SqliteConnection::execute(const char* sql)
{
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return lastError();
    return std::nullopt;
}

std::optional<qint64> SqliteConnection::queryInteger(const char* sql)
{
    SqliteStatement statement(*this, sql);
    // No row and a failed statement both give nothing; a NULL in the first column gives 0.
    if (!statement.step())
        return std::nullopt;
    return statement.integer(0);
}

qint64 SqliteConnection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(db_);
}

SqliteError SqliteConnection::lastError() const
{
    if (!db_)
        return {SQLITE_CANTOPEN, QStringLiteral("not open")};
    return {sqlite3_extended_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_))};
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, const char* sql) : connection_(connection)
{
    if (!connection.isOpen() || sqlite3_prepare_v2(connection.handle(), sql, -1, &statement_, nullptr) != SQLITE_OK) {
        failed_ = true;
        // Kept now because a later call on the same connection can replace its error.
        lastCode_ = connection.lastError().code;
        statement_ = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(statement_);
}

// Parameters are numbered from 1, while the columns read below are numbered from 0.
SqliteStatement& SqliteStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, double value)
{
    sqlite3_bind_double(statement_, index, value);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    // TRANSIENT makes SQLite copy the text, needed because bytes is gone when this returns. The
    // length is in bytes: "könyvtár" has 8 characters but 10 bytes.
    sqlite3_bind_text(statement_, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::optional<double> value)
{
    return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(statement_, index);
    return *this;
}

// False means either the end of the rows or a failure; failed_ tells which.
bool SqliteStatement::step()
{
    if (!statement_)
        return false;
    lastCode_ = sqlite3_step(statement_);
    if (lastCode_ == SQLITE_ROW)
        return true;
    failed_ = lastCode_ != SQLITE_DONE;
    return false;
}

std::optional<SqliteError> SqliteStatement::run()
{
    while (step()) {
    }
    if (failed_)
        return error();
    return std::nullopt;
}

void SqliteStatement::reset()
{
    // A reset alone keeps the old bindings, so they are cleared as well and a parameter not bound
    // again is NULL. A statement that was never prepared stays failed.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    failed_ = !statement_;
}

SqliteError SqliteStatement::error() const
{
    SqliteError error = connection_.lastError();
    // Another call may have succeeded on the connection since, leaving it with no error; the
    // statement's own last code then stands in.
    if (error.code == SQLITE_OK)
        error.code = lastCode_;
    return error;
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(statement_);
}

qint64 SqliteStatement::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::real(int column) const
{
    return sqlite3_column_double(statement_, column);
}

SqliteStatement::Held SqliteStatement::holds(int column) const
{
    // SQLite keeps a type with each value and not just with the column, so the answer can change
    // from row to row. Text and blobs count as Other.
    switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
        return Held::Integer;
    case SQLITE_FLOAT:
        return Held::Real;
    case SQLITE_NULL:
        return Held::Null;
    default:
        return Held::Other;
    }
}

bool SqliteStatement::isInteger(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_INTEGER;
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

QString SqliteStatement::string(int column) const
{
    // The text is asked for before its length, because that call may convert the value to UTF-8
    // and the length must be that of the converted form. NULL gives a null string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement_, column)) : QString();
}

bool IsBusy(const SqliteError& error)
{
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    const int primary = error.code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool IsDiskFull(const SqliteError& error)
{
    // The write error is compared whole, because its low byte is shared by the other I/O errors,
    // such as failed reads.
    return (error.code & 0xff) == SQLITE_FULL || error.code == SQLITE_IOERR_WRITE;
}

bool IsReadOnly(const SqliteError& error)
{
    // The refusal that open() gives for a path that is not a regular file also counts here, since
    // its low byte is SQLITE_CANTOPEN.
    return (error.code & 0xff) == SQLITE_READONLY || (error.code & 0xff) == SQLITE_CANTOPEN;
}
