#pragma once

// A measurement database of six-sensor thermometers polled at a steady
// period, written as the monitor writes it, for the benchmarks that read
// one back.
#include "storage/measurement_db.h"

#include <QString>

constexpr qint64 Day = 86400;
constexpr qint64 Start = 1'767'225'600;   // 2026-01-01 00:00 UTC

// The community every generated device is asked with, and its address.
inline const QByteArray BenchCommunity = "public";
QString BenchHost(int line);

// One poll of `devices` six-sensor devices (lines 0, 1, ...) at `at`.
StoredPoll Poll(qint64 at, int devices, int period);

// The size of a database with its journal.
qint64 FileBytes(const QString& file);

// One device's raw readings for `days` days from Start at the period (or
// `devices` devices'), written a day's polls per transaction; the file's
// size once checkpointed.
qint64 RawDays(const QString& file, int days, int period, int devices = 1);

// 15-minute intervals of the first device from `from` to `to`, as the
// readings before the raw days leave them.
void AddIntervals(const QString& file, qint64 from, qint64 to);
