#pragma once

#include "polling/reading_history.h"

#include <QByteArray>
#include <QString>

// The label of a line in the chart and in the exported table: the sensor
// name as the device sent it; the humidity model's humidity shares its name
// with the first temperature, so it carries " (%)".
QString SeriesLabel(const ReadingHistory& history, const SeriesKey& key);

// A device's lines as comma-separated text for a spreadsheet: UTF-8 with a
// byte-order mark, CR LF line ends, a header of "Idő" and one column per
// line, then one row per time at which any line has a point, oldest first.
// Times are ISO 8601 local times to the second; values have a decimal
// point; a gap or a time without a reading of that line is an empty cell.
QByteArray HistoryCsv(const ReadingHistory& history, int device);

// One field, quoted where it holds the separator, a quote or a line break.
// A text a spreadsheet would take for a formula gets a leading apostrophe,
// so a sensor name from a device can never run as one.
QString CsvField(const QString& text, QChar separator = QLatin1Char(','));
