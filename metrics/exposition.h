#pragma once

#include <QByteArray>
#include <QString>

class PollMetrics;

// The content type of the page: Prometheus' text format, version 0.0.4.
inline constexpr char ExpositionContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// The metrics page for what the polls have told: every family with its help
// and type lines, the samples of the last completed poll and the counters;
// with the monitor's name, every sample labelled monitor="name".
QByteArray MetricsPage(const PollMetrics& metrics);

// A text as a label value between the format's double quotes: UTF-8, with
// backslash, double quote and line feed escaped, and every other control
// character and any lone half of a surrogate pair replaced by U+FFFD.
QByteArray EscapeLabelValue(const QString& value);

// A sample value in the shortest form that reads back as the same number.
QByteArray SampleValue(double value);
