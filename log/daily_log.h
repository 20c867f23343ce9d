#pragma once

#include "core/clock.h"
#include "polling/device_turn.h"
#include "core/path_bytes.h"
#include "core/text.h"
#include "log/log_file.h"

#include <QLocale>
#include <QString>

#include <optional>
#include <span>

// The day's measurement log: one file per day, named after the date, in the
// folder "Adatok" below the start folder. The log keeps its own idea of the
// current folder instead of changing the process's, so nothing else that
// opens files by relative name is moved along with it.
class DailyLog final {
public:
    // startFolder: the folder the program started in, as the system's bytes
    // (every log path is built from them). Without a locale the
    // user's regional settings are taken, once: they come from the
    // environment the program was started with.
    DailyLog(PathBytes startFolder, const Clock& clock, std::optional<QLocale> locale = std::nullopt);

    // The record of a device's turn, dated by the moment the turn ended, for
    // the known models only (any other model has nothing to record). On a
    // failure, the message that says what failed ("EInOutError error
    // raised, with message : ..."); the caller tells it and ends.
    std::optional<QString> writeRecord(const DeviceTurn& turn);

    struct Written {
        std::size_t turns = 0;             // turns whose record is on disk (or who have none), from the first
        std::optional<QString> failure;    // why the next one's is not, as WriteRecord says it
    };
    // The records of the turns, in their order, each into the file of its
    // own day: the records of one day's file go out in one write. A failure
    // keeps every record before the failed one.
    Written writeRecords(std::span<const DeviceTurn> turns);

    // At start: creates today's file with its header if it is missing, and
    // writes the header into one found empty (the program was stopped
    // between making the file and filling it). A failure here is not
    // reported; the first record will meet it again.
    void createTodaysFile();

    // After a record failed: the day's file, what went wrong with it and
    // what to do, in Hungarian.
    const QString& failureDetail() const { return failureDetail_; }

    // The folder the log files go into now.
    const PathBytes& logFolder() const { return folder_; }
    // The day's file the last line went to, or would have gone to.
    const PathBytes& lastFile() const { return lastFile_; }

private:
    // Moves into "Adatok" below the log folder when there is one.
    void enterDataFolder();
    // The record of the turn, with its line end; empty for a model that has
    // none. Raises what the texts may raise.
    Text recordLine(const DeviceTurn& turn) const;
    // The path of the day's file in the log folder.
    PathBytes pathFor(const QDate& day);

    PathBytes folder_;
    PathBytes lastFile_;
    // The day's file stays open from one write to the next.
    LogFileWriter file_;
    const Clock& clock_;
    QLocale locale_;
    QString timeFormat_;   // the long time format cut to hours, minutes, seconds
    QString failureDetail_;
};
