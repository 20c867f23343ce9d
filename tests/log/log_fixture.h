#pragma once

#include "log/daily_log.h"
#include "log/log_format.h"
#include "support/test_clock.h"
#include "tests/log/log_fakes.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

inline const QDateTime Afternoon(QDate(2024, 1, 15), QTime(15, 4, 5));
inline const QString TodaysName = QStringLiteral("2024. 01. 15.txt");
inline const Text FileStart = CrLfLines({LogHeader, ""});
inline const ReadingSlots Answered2 = MakeReadings({"21,0", "-3,5", "Bent", "Kint"});
// What WriteRecord gives when the record was written.
inline const std::optional<QString> NoFailure = std::nullopt;

// A temporary start folder, a clock at a fixed time and a log with a fixed
// locale. startBelow names the start folder inside the temporary one when
// the start folder itself is to be something odd.
struct LogFixture {
    explicit LogFixture(const char* locale = "hu_HU", QDateTime now = Afternoon, const QString& startBelow = {})
        : clock(std::move(now)), log(startBelow.isEmpty() ? dir.path() : dir.filePath(startBelow), clock, QLocale(locale))
    {
    }
    QString at(const QString& relative) const { return dir.filePath(relative); }
    void makeFolder(const QString& relative) const { QDir(dir.path()).mkpath(relative); }
    // A turn that ends now and is written at once, as the poll hands it over.
    std::optional<QString> write(const Text& model, const ReadingSlots& readings)
    {
        return log.writeRecord(TurnOf(model, readings, clock.now()));
    }

    QTemporaryDir dir;
    TestClock clock;
    DailyLog log;
};

inline QString InFolder(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + u'/' + name;
}

