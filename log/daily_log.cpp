#include "log/daily_log.h"

#include "core/text_encoding.h"
#include "log/log_error.h"
#include "log/log_file.h"
#include "log/log_format.h"

#include <exception>
#include <new>
#include <vector>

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

void DailyLog::enterDataFolder()
{
    const PathBytes candidate = folder_.join(DataFolderName);
    if (IsEnterableFolder(candidate))
        folder_ = candidate;
}

PathBytes DailyLog::pathFor(const QDate& day)
{
    const QString dateText = LogDateText(locale_, day);
    lastFile_ = folder_.joinText(LogFileName(dateText));
    return lastFile_;
}

void DailyLog::createTodaysFile()
{
    // A folder without write access is found out by the first record,
    // which stops the program with a message; at start it stays silent.
    try {
        enterDataFolder();
        file_.append(pathFor(clock_.now().date()), FileStart(), {});
    } catch (...) {
    }
}

Text DailyLog::recordLine(const DeviceTurn& turn) const
{
    const int slotCount = LoggedSlotCount(turn.model);
    if (slotCount == 0)
        return {};
    // One time for the date, the time and the file: a record taken at
    // midnight carries one day's date and time and goes into that day's
    // file.
    const QDateTime at = turn.at.isValid() ? turn.at : clock_.now();
    const Text dateText = ToWindows1250(LogDateText(locale_, at.date()));
    const Text timeText = ToWindows1250(locale_.toString(at.time(), timeFormat_));
    return LogRecord(dateText, timeText, turn.readings, slotCount) + LogLineEnd;
}

std::optional<QString> DailyLog::writeRecord(const DeviceTurn& turn)
{
    return writeRecords(std::span<const DeviceTurn>(&turn, 1)).failure;
}

DailyLog::Written DailyLog::writeRecords(std::span<const DeviceTurn> turns)
{
    Written written;
    QString className;
    QString message;
    try {
        bool folderLookedAt = false;
        while (written.turns < turns.size()) {
            // The records of the turns that follow one another into the same
            // day's file: a new day's file gets its header, the empty line and
            // then the records, so the first reading of the day is kept too.
            std::vector<QByteArray> lines;
            std::vector<std::size_t> turnOfLine;
            std::optional<QDate> day;
            std::exception_ptr unwritable;   // a record that could not be made: those before it go out
            std::size_t next = written.turns;
            for (; next < turns.size(); ++next) {
                const DeviceTurn& turn = turns[next];
                if (LoggedSlotCount(turn.model) == 0)
                    continue;
                const QDate date = (turn.at.isValid() ? turn.at : clock_.now()).date();
                if (day && date != *day)
                    break;
                try {
                    lines.push_back(recordLine(turn));
                } catch (...) {
                    unwritable = std::current_exception();
                    break;
                }
                day = date;
                turnOfLine.push_back(next);
            }
            if (!lines.empty()) {
                if (!folderLookedAt) {
                    enterDataFolder();
                    folderLookedAt = true;
                }
                const LogFileWriter::Outcome outcome = file_.append(pathFor(*day), FileStart(), lines);
                if (outcome.error) {
                    written.turns = turnOfLine[outcome.written];
                    throw *outcome.error;
                }
            }
            written.turns = next;
            if (unwritable)
                std::rethrow_exception(unwritable);
        }
        return written;
    } catch (const LogError& e) {
        className = LogError::className();
        message = e.message();
        failureDetail_ = LogFailureDetail(lastFile_.display(), e.systemError());
        written.failure = className + QStringLiteral(" error raised, with message : ") + message;
        return written;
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
    failureDetail_ = LogFailureDetail(lastFile_.display(), 0);
    written.failure = className + QStringLiteral(" error raised, with message : ") + message;
    return written;
}
