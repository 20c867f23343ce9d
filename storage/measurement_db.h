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

#include <algorithm>
#include <functional>
#include <optional>

// The schema this program writes. A database of a higher version was
// written by a newer program and is never touched; a lower one is migrated
// forward when opened.
inline constexpr int CurrentSchemaVersion = 4;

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
    bool passing() const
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

    std::optional<StoreFailure> open();
    bool isOpen() const { return db_.isOpen(); }
    void close();

    // One poll in one transaction: all of it is stored or none.
    std::optional<StoreFailure> write(const StoredPoll& poll);
    // Events in one transaction.
    std::optional<StoreFailure> writeEvents(const std::vector<StoredEvent>& events);

    // Removes the raw readings of the polls before cutoff (seconds since
    // the epoch), at most maxPolls polls in one transaction; their
    // intervals' minimum, mean and maximum stay. How many polls went in
    // *removed.
    std::optional<StoreFailure> removeRawBefore(qint64 cutoff, int maxPolls, int* removed = nullptr);

    // Told the progress of a migration to the compact rows while it runs:
    // how much of the work is done of how much, after each step that is
    // in the file for good (a killed migration goes on from there).
    using MigrationProgress = std::function<void(qint64 done, qint64 total)>;
    void setMigrationProgress(MigrationProgress progress) { progress_ = std::move(progress); }
    // How many turns and intervals one step of the migration moves: a few
    // megabytes of memory and about a second each by default.
    void setMigrationStep(qint64 turns, qint64 intervals)
    {
        turnsPerStep_ = std::max<qint64>(turns, 1);
        intervalsPerStep_ = std::max<qint64>(intervals, 1);
    }

    // The schema version found in the file before it was migrated.
    int foundVersion() const { return foundVersion_; }
    SqliteConnection& connection() { return db_; }

private:
    // A turn's sensors and what they sent, in the order of its columns.
    struct TurnValues {
        std::vector<qint64> sensors;
        std::vector<std::optional<double>> values;
    };
    // A shape: the sensors behind a row's columns and their bases.
    struct Shape {
        qint64 id = 0;
        std::vector<qint64> bases;
    };

    std::optional<StoreFailure> checkVersion();
    std::optional<StoreFailure> migrate();
    // Moves version 3's turns, readings and intervals into the compact
    // rows, a step per transaction, then leaves the views in their place.
    std::optional<StoreFailure> convertToCompact();
    std::optional<StoreFailure> convertIntervals(qint64& done, qint64 total);
    std::optional<StoreFailure> convertTurns(qint64& done, qint64 total);
    // A value of a row's column.
    using Field = std::variant<qint64, QString>;
    // The id of the row of the table holding these values in these columns,
    // inserted when there is none, and remembered in known.
    std::optional<qint64> rowId(QHash<QString, qint64>& known, const char* table,
                                const std::vector<std::pair<const char*, Field>>& columns);
    std::optional<qint64> deviceId(const StoredTurn& turn);
    std::optional<qint64> identityId(const StoredTurn& turn);
    std::optional<qint64> sensorId(qint64 device, const StoredReading& reading);
    // The shape of these columns, made when there is none (its bases from
    // these values).
    std::optional<Shape> shapeOf(qint64 device, int line, int outcome, std::optional<qint64> identity,
                                 const TurnValues& values);
    // The turn's row; a device's second turn of the same poll takes the
    // next place.
    std::optional<StoreFailure> writeSample(qint64 device, qint64 poll, qint64 lag, const Shape& shape,
                                            const TurnValues& values, const std::optional<QString>& error);
    std::optional<StoreFailure> addToInterval(qint64 device, qint64 start, const Shape& shape,
                                              const TurnValues& values);
    std::optional<StoreFailure> writeTurn(qint64 poll, qint64 pollAt, const StoredTurn& turn);
    StoreFailure failure() const;
    void forgetIds();

    QByteArray file_;
    int aggregateSeconds_;
    int busyTimeoutMs_;
    SqliteConnection db_;
    int foundVersion_ = 0;
    MigrationProgress progress_;
    qint64 turnsPerStep_ = 20000;
    qint64 intervalsPerStep_ = 50000;
    // Ids already looked up, valid while their rows are committed.
    QHash<QString, qint64> devices_;
    QHash<QString, qint64> identities_;
    QHash<QString, qint64> sensors_;
    QHash<QString, Shape> shapes_;
};

// The failure an SQLite error stands for.
StoreFailure FailureFrom(const SqliteError& error);
