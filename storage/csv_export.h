#pragma once

#include "storage/measurement_reader.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

// How a spreadsheet of the user's locale reads a CSV file: where the
// decimal separator is a comma (Hungarian), fields are separated by ";",
// otherwise by ",".
struct CsvConventions {
    QChar separator = QLatin1Char(',');
    QChar decimal = QLatin1Char('.');
};
CsvConventions CsvConventionsFor(const QLocale& locale);

// The readings of one device, or of all devices when device is nothing, in
// [from, to) (seconds since the epoch) as CSV: UTF-8 with a byte-order
// mark, CR LF line ends, a header of "Idő" and a column per sensor named by
// its number and name ("1 Bent"; the humidity with " (%)"; with all
// devices, the device's name or host before it), then a row per time,
// oldest first, in ISO 8601 local time with its UTC offset. Where only the
// intervals are kept, a row per interval gives its mean. A missing value is
// an empty cell. Names that would run as formulas are defused. The last
// column, "Helyi idő", repeats the time as local wall-clock time without
// an offset ("2026-12-15 11:00:05"): spreadsheets take the offset's form
// for text whatever their language, but read this one as a date and time.
QByteArray ExportCsv(MeasurementReader& reader, std::optional<qint64> device, qint64 from, qint64 to,
                     const QLocale& locale, const QTimeZone& zone = QTimeZone::systemTimeZone());

// A time as ISO 8601 local time with its offset: "2026-12-15T11:00:05+01:00".
QString IsoTimeWithOffset(qint64 secondsSinceEpoch, const QTimeZone& zone = QTimeZone::systemTimeZone());

// A time as local wall-clock time a spreadsheet reads as a date and time:
// "2026-12-15 11:00:05". An hour repeated when the clocks go back repeats
// here too; IsoTimeWithOffset tells the two apart.
QString LocalDateTime(qint64 secondsSinceEpoch, const QTimeZone& zone = QTimeZone::systemTimeZone());

// A default file name for the export: the device (or "osszes") and the
// range's days, with nothing a file name should not hold.
QString ExportFileName(const QString& device, qint64 from, qint64 to);
