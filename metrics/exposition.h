#pragma once

#include <QByteArray>
#include <QString>

class PollMetrics;

// The content type of the page: Prometheus' text format, version 0.0.4.
inline constexpr char ExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The metrics page for what the polls have told: every family with its help
// and type lines, the samples of the last completed poll and the counters.
QByteArray MetricsPage(const PollMetrics& metrics);

// A label value as the format wants it between its double quotes: UTF-8,
// with backslash, double quote and line feed escaped.
QByteArray EscapeLabelValue(const QString& value);

// A text from a device or a file as a label value. It is decoded the way
// the grid shows it, so bytes that are not UTF-8 still make a valid page.
QByteArray LabelValue(const QByteArray& text);

// A sample value in the shortest form that reads back as the same number.
QByteArray SampleValue(double value);
