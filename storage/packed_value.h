#pragma once

#include "storage/sqlite_connection.h"

#include <optional>

// How a reading is kept in the compact rows: the devices send tenths, so a
// value that is a whole number of tenths is kept as an integer, its tenths
// less its sensor's base (the sensor's first reading in tenths, kept with
// the row's shape): a temperature drifting a few degrees around its base
// takes one byte. Any other value (hundredths, a huge number, minus zero)
// is kept as it is, a real; a missing one is NULL. So an integer always
// means tenths against the base and a real always means the value itself,
// in the rows of readings and of intervals alike.
struct PackedValue {
    enum class Kind { Missing, Tenths, Real };
    Kind kind = Kind::Missing;
    qint64 tenths = 0;   // against the base, for Tenths
    double real = 0;     // for Real

    static PackedValue of(std::optional<double> value, qint64 base);
    static PackedValue fromColumn(const SqliteStatement& row, int column);
    void bindTo(SqliteStatement& statement, int index) const;
    std::optional<double> value(qint64 base) const;
};

// A value's whole tenths, when it is exactly that many tenths.
std::optional<qint64> ExactTenths(double value);
// The base a sensor's values are kept against: its first value in tenths.
qint64 BaseOf(std::optional<double> value);

// One sensor's part of an interval: how many values, their sum, the lowest
// and the highest. The sum is an integer of tenths against the base times
// the count while every value was whole tenths, otherwise a real of the
// value's units; the lowest and highest are kept as PackedValue.
struct SlotSummary {
    qint64 count = 0;
    PackedValue total;
    PackedValue lowest;
    PackedValue highest;

    void add(std::optional<double> value, qint64 base);
    // This column and the three after it: count, total, lowest, highest.
    static SlotSummary fromColumns(const SqliteStatement& row, int column);
    void bindTo(SqliteStatement& statement, int index) const;
    std::optional<double> totalAt(qint64 base) const;
};
