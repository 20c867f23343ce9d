/*
 * Checks the texts a log entry is made of, and the error a system error number turns into, without
 * touching a disk. One date text serves twice: a record carries it unchanged, and LogFileName
 * makes the day's file name from it. The time is checked both as a format and as finished text, so
 * a wrong pattern can be told from a wrong result.
 */
#include "log/log_error.h"
#include "log/log_format.h"

#include <gtest/gtest.h>

#include <cerrno>

struct DateCase {
    const char* locale;
    QString dateText;
    QString fileName;
};

TEST(LogFormat, FileNameIsTheShortDateFollowedByTxtWithSlashesAsHyphens)
{
    // The locales are named in full, so the expected texts do not depend on the machine's
    // settings. Only slashes are replaced; dots, blanks and hyphens stay, and txt follows with no
    // dot of its own.
    const DateCase cases[] = {
        {"hu_HU", "2024. 01. 15.", "2024. 01. 15.txt"},
        {"de_DE", "15.01.24", "15.01.24txt"},
        {"sv_SE", "2024-01-15", "2024-01-15txt"},
        // Regression: "/" made every write fail with English settings.
        {"en_US", "1/15/24", "1-15-24txt"},
        {"en_GB", "15/01/2024", "15-01-2024txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const QString dateText = LogDateText(QLocale(c.locale), QDate(2024, 1, 15));
        EXPECT_EQ(dateText, c.dateText);
        EXPECT_EQ(LogFileName(dateText), c.fileName);
    }
}

struct TimeFormatCase {
    const char* locale;
    QString format;
};

TEST(LogFormat, LongTimeFormatLosesTheZoneAndKeepsClockFields)
{
    // Removing the zone must also take the blank, bracket or comma around it, wherever it stands,
    // and leave quoted letters alone: in the French format 'h' is text and HH is the hour.
    const TimeFormatCase cases[] = {
        {"hu_HU", "H:mm:ss"},
        {"de_DE", "HH:mm:ss"},
        {"en_US", "h:mm:ss AP"},
        {"zh_CN", "HH:mm:ss"},           // zone before the time
        {"es_ES", "H:mm:ss"},            // zone in brackets
        {"sq_AL", "h:mm:ss AP"},         // zone after a comma
        {"ta_IN", "AP h:mm:ss"},         // marker before the time
        {"bg_BG", "H:mm:ss 'ч'."},       // quoted text stays quoted
        {"fr_CA", "HH 'h' mm 'min' ss 's'"},
        {"fi_FI", "H.mm.ss"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(LogTimeFormat(QLocale(c.locale)), c.format);
    }
}

struct TimeTextCase {
    const char* locale;
    QTime time;
    QString text;
};

TEST(LogFormat, TimeTextIsHoursMinutesSecondsInTheUsersStyle)
{
    // Early hours tell the styles apart: nine o'clock is 9 in Hungarian but 09 in German, and one
    // second past midnight is 12:00:01 AM in English.
    const TimeTextCase cases[] = {
        {"hu_HU", QTime(15, 4, 5), "15:04:05"},
        {"hu_HU", QTime(9, 4, 5), "9:04:05"},
        {"de_DE", QTime(9, 4, 5), "09:04:05"},
        {"de_DE", QTime(0, 0, 0), "00:00:00"},
        {"en_US", QTime(15, 4, 5), "3:04:05 PM"},
        {"en_US", QTime(0, 0, 1), "12:00:01 AM"},
        {"fr_CA", QTime(15, 4, 5), "15 h 04 min 05 s"},
    };
    for (const auto& c : cases) {
        // Locales repeat in the table, so the trace needs the time as well.
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.locale, c.time.toString()).toStdString());
        EXPECT_EQ(LogTimeText(QLocale(c.locale), c.time), c.text);
    }
}

struct ErrorCase {
    const char* name;
    int errorNumber;
    int code;
    QString message;
};

TEST(LogError, SystemErrorsAreNamedByMeaning)
{
    // On Linux EIO is 5, the same code that EACCES is mapped to, so there the message alone tells
    // the two apart.
    const ErrorCase cases[] = {
        {"ENOENT", ENOENT, 2, "File not found"},
        {"ENOTDIR", ENOTDIR, 3, "Invalid filename"},
        {"ENAMETOOLONG", ENAMETOOLONG, 3, "Invalid filename"},
        {"EINVAL", EINVAL, 3, "Invalid filename"},
        {"ELOOP", ELOOP, 3, "Invalid filename"},
        {"EMFILE", EMFILE, 4, "Too many open files"},
        {"ENFILE", ENFILE, 4, "Too many open files"},
        {"EACCES", EACCES, 5, "File access denied"},
        {"EPERM", EPERM, 5, "File access denied"},
        {"EROFS", EROFS, 5, "File access denied"},
        {"EISDIR", EISDIR, 5, "File access denied"},
        {"ENOSPC", ENOSPC, 101, "Disk full"},
        {"EDQUOT", EDQUOT, 101, "Disk full"},
        {"EFBIG", EFBIG, 101, "Disk full"},
        // Numbers that happen to equal a table code keep their own meaning.
        {"EIO", EIO, EIO, QStringLiteral("I/O error %1").arg(EIO)},
        {"EBUSY", EBUSY, EBUSY, QStringLiteral("I/O error %1").arg(EBUSY)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogError error = LogErrorFor(c.errorNumber);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.message(), c.message);
    }
}
