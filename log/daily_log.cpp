#include "log/daily_log.h"

#include "core/text_encoding.h"
#include "log/log_error.h"
#include "log/log_file.h"
#include "log/log_format.h"

#include <exception>
#include <new>

namespace {

const QByteArray DataFolderName = QByteArrayLiteral("Adatok");

Text FileStart()
{
    return LogHeader + LogLineEnd + LogLineEnd;
}

} // namespace

DailyLog::DailyLog(PathBytes startFolder, const Clock& clock, std::optional<QLocale> locale)
    : folder_(std::move(startFolder)), clock_(clock),
      locale_(locale ? *locale : QLocale::system()), timeFormat_(LogTimeFormat(locale_))
{
}

void DailyLog::EnterDataFolder()
{
    const PathBytes candidate = folder_.Join(DataFolderName);
    if (IsEnterableFolder(candidate))
        folder_ = candidate;
}

PathBytes DailyLog::PathFor(const QDate& day)
{
    const QString dateText = LogDateText(locale_, day);
    lastFile_ = folder_.JoinText(LogFileName(dateText));
    return lastFile_;
}

void DailyLog::AppendLogLine(const Text& line)
{
    AppendLogLine(line, clock_.Now().date());
}

void DailyLog::AppendLogLine(const Text& line, const QDate& day)
{
    EnterDataFolder();
    const PathBytes path = PathFor(day);
    if (LogFileExists(path)) {
        AppendToLogFile(path, FileStart(), line + LogLineEnd);
    } else {
        // A new day's file gets its header, the empty line and then the
        // record itself, so the first reading of the day is kept too.
        CreateLogFile(path, FileStart(), line + LogLineEnd);
    }
}

void DailyLog::CreateTodaysFile()
{
    try {
        EnterDataFolder();
        const PathBytes path = PathFor(clock_.Now().date());
        if (LogFileExists(path))
            AppendToLogFile(path, FileStart(), QByteArray());
        else
            CreateLogFile(path, FileStart(), QByteArray());
    } catch (...) {
        // A folder without write access is found out by the first record,
        // which stops the program with a message; at start it stays silent.
    }
}

std::optional<QString> DailyLog::WriteRecord(const DeviceTurn& turn)
{
    const int slotCount = LoggedSlotCount(turn.model);
    if (slotCount == 0)
        return std::nullopt;

    QString className;
    QString message;
    try {
        // One time for the date, the time and the file: a record taken at
        // midnight carries one day's date and time and goes into that
        // day's file.
        const QDateTime at = turn.at.isValid() ? turn.at : clock_.Now();
        const Text dateText = ToWindows1250(LogDateText(locale_, at.date()));
        const Text timeText = ToWindows1250(locale_.toString(at.time(), timeFormat_));
        AppendLogLine(LogRecord(dateText, timeText, turn.readings, slotCount), at.date());
        return std::nullopt;
    } catch (const LogError& e) {
        className = LogError::className();
        message = e.message();
        failureDetail_ = LogFailureDetail(lastFile_.Display(), e.systemError());
        return className + QStringLiteral(" error raised, with message : ") + message;
    } catch (const AppError& e) {
        className = QStringLiteral("Exception");
        message = e.message();
    } catch (const std::bad_alloc&) {
        className = QStringLiteral("EOutOfMemory");
        message = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        className = QStringLiteral("Exception");
        message = QString::fromLocal8Bit(e.what());
    } catch (...) {
        className = QStringLiteral("Exception");
        message = QStringLiteral("Unknown error");
    }

    failureDetail_ = LogFailureDetail(lastFile_.Display(), 0);
    return className + QStringLiteral(" error raised, with message : ") + message;
}
