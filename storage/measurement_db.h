#pragma once

#include "storage/sqlite_connection.h"
#include "storage/stored_event.h"
#include "storage/stored_poll.h"

#include <QByteArray>
#include <QHash>

#include <utility>
#include <variant>
#include <vector>
#include <QString>

#include <optional>

// The schema this program writes. A database of a higher version was
// written by a newer program and is never touched; a lower one is migrated
// forward when opened.
inline constexpr int CurrentSchemaVersion = 3;

// Why the database could not be used, in the terms the user is told.
struct StoreFailure {
    enum class Kind {
        Locked,        // another program holds it (a database browser)
        DiskFull,
        ReadOnly,      // the folder or the file cannot be written
        NewerSchema,   // written by a newer version of the program
        NotDatabase,   // some other file has its name
        NotRegularFile,   // a link, a folder or a pipe lies in its place (or its journal's)
        Other,
    };
    Kind kind = Kind::Other;
    QString detail;    // the library's words, for the technically minded

    // Whether writing may succeed later without the program changing:
    // everything but a newer schema, a file that is no database and
    // something that is no regular file in its place.
    bool Passing() const
    {
        return kind != Kind::NewerSchema && kind != Kind::NotDatabase && kind != Kind::NotRegularFile;
    }
};

// The measurement database as one writer uses it, on whatever thread it
// lives on: opening (making or migrating the schema), writing polls and
// thinning old raw readings. Not shared between threads.
class MeasurementDb {
public:
    // file: the database's path in the system's bytes. aggregateSeconds:
    // the interval each reading is summed into.
    MeasurementDb(QByteArray file, int aggregateSeconds, int busyTimeoutMs = 2000);

    std::optional<StoreFailure> Open();
    bool IsOpen() const { return db_.IsOpen(); }
    void Close();

    // One poll in one transaction: all of it is stored or none.
    std::optional<StoreFailure> Write(const StoredPoll& poll);
    // Events in one transaction.
    std::optional<StoreFailure> WriteEvents(const std::vector<StoredEvent>& events);

    // Removes the raw readings of the polls before cutoff (seconds since
    // the epoch), at most maxPolls polls in one transaction; their
    // intervals' minimum, mean and maximum stay. How many polls went in
    // *removed.
    std::optional<StoreFailure> RemoveRawBefore(qint64 cutoff, int maxPolls, int* removed = nullptr);

    // The schema version found in the file before it was migrated.
    int FoundVersion() const { return foundVersion_; }
    SqliteConnection& Connection() { return db_; }

private:
    std::optional<StoreFailure> CheckVersion();
    std::optional<StoreFailure> Migrate();
    // A value of a row's column.
    using Field = std::variant<qint64, QString>;
    // The id of the row of the table holding these values in these columns,
    // inserted when there is none, and remembered in known.
    std::optional<qint64> RowId(QHash<QString, qint64>& known, const char* table,
                                const std::vector<std::pair<const char*, Field>>& columns);
    std::optional<qint64> DeviceId(const StoredTurn& turn);
    std::optional<qint64> IdentityId(const StoredTurn& turn);
    std::optional<qint64> SensorId(qint64 device, const StoredReading& reading);
    std::optional<StoreFailure> WriteTurn(qint64 poll, const StoredTurn& turn);
    StoreFailure Failure() const;
    void ForgetIds();

    QByteArray file_;
    int aggregateSeconds_;
    int busyTimeoutMs_;
    SqliteConnection db_;
    int foundVersion_ = 0;
    // Ids already looked up, valid while their rows are committed.
    QHash<QString, qint64> devices_;
    QHash<QString, qint64> identities_;
    QHash<QString, qint64> sensors_;
};

// The failure an SQLite error stands for.
StoreFailure FailureFrom(const SqliteError& error);
