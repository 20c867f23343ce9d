#pragma once

#include "core/app_shell.h"
#include "core/clock.h"
#include "core/monitor_state.h"
#include "core/log_step.h"
#include "core/path_bytes.h"

#include <QLocale>
#include <QString>

#include <optional>

// The day's measurement log: one file per day, named after the date, in the
// folder "Adatok" below the start folder. The log keeps its own idea of the
// current folder instead of changing the process's, so nothing else that
// opens files by relative name is moved along with it.
class DailyLog final : public LogStep {
public:
    // startFolder: the folder the program started in, as the system's bytes
    // (every log path is built from them). Without a locale the
    // user's regional settings are taken, once: they come from the
    // environment the program was started with.
    DailyLog(PathBytes startFolder, MonitorState& state, const Clock& clock, AppShell& shell,
             std::optional<QLocale> locale = std::nullopt);

    // The record of the device just handled, for the four models only. On a
    // failure the user is told, the application is asked to end and false is
    // returned, so the poll stops at once.
    bool WriteLogRecord(const MonitorState& state, const ReadingSlots& readings) override;

    // At start: creates today's file with its header if it is missing, and
    // writes the header into one found empty (the program was stopped
    // between making the file and filling it). A failure here is not
    // reported; the first record will meet it again.
    void CreateTodaysFile();

    // Appends one line to today's file, creating the file with its header
    // and an empty line first (or writing them into a file found empty),
    // and ending a torn last line before it. Raises LogError on any failure.
    void AppendLogLine(const Text& line);
    // The same for the file of the given day, the day the line was dated by.
    void AppendLogLine(const Text& line, const QDate& day);

    // The folder the log files go into now.
    const PathBytes& LogFolder() const { return folder_; }

private:
    // Moves into "Adatok" below the log folder when there is one.
    void EnterDataFolder();
    // The path of the day's file in the log folder; LogFilePath shows it.
    PathBytes PathFor(const QDate& day);

    PathBytes folder_;
    MonitorState& state_;
    const Clock& clock_;
    AppShell& shell_;
    QLocale locale_;
    QString timeFormat_;   // the long time format cut to hours, minutes, seconds
};
