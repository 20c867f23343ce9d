/*
 * Values are turned into integers of tenths against a base where that loses nothing and into plain
 * reals elsewhere, then bound to and read from SQLite columns whose stored type tells the two
 * apart. The base is not part of a packed value, so reading needs the same base that packing used.
 * Summaries add up packed values and keep an integer sum until the first real joins it.
 */
#include "storage/packed_value.h"

#include <cmath>

namespace {

// Beyond this many tenths a value is kept as a real: the integer stays
// well inside what a double holds exactly.
constexpr double MaxTenths = 1e12;

} // namespace

std::optional<qint64> ExactTenths(double value)
{
    // Minus zero is refused because an integer 0 would come back without its sign.
    if (!std::isfinite(value) || std::abs(value) * 10 > MaxTenths || (value == 0 && std::signbit(value)))
        return std::nullopt;
    // 21.3 gives 213, and 213 / 10.0 is the same double again. 21.35 gives 214, which reads back
    // as 21.4, so it is not whole tenths.
    const qint64 tenths = std::llround(value * 10);
    // The division is correctly rounded, so this holds exactly when the
    // value is the double nearest to that many tenths, as "21.3" reads.
    if (double(tenths) / 10.0 != value)
        return std::nullopt;
    return tenths;
}

// Unlike ExactTenths this rounds, so 21.34 gives the base 213. A base need only be near the
// values; with 0, for a missing or unusable value, the tenths are simply kept whole.
qint64 BaseOf(std::optional<double> value)
{
    if (!value || !std::isfinite(*value) || std::abs(*value) * 10 > MaxTenths)
        return 0;
    return std::llround(*value * 10);
}

PackedValue PackedValue::of(std::optional<double> value, qint64 base)
{
    PackedValue packed;
    if (!value)
        return packed;
    if (const std::optional<qint64> tenths = ExactTenths(*value)) {
        packed.kind = Kind::Tenths;
        // Against a base of 213, 21.5 is kept as 2 and 20.9 as -4.
        packed.tenths = *tenths - base;
    } else {
        packed.kind = Kind::Real;
        packed.real = *value;
    }
    return packed;
}

PackedValue PackedValue::fromColumn(const SqliteStatement& row, int column)
{
    PackedValue packed;
    switch (row.holds(column)) {
    case SqliteStatement::Held::Integer:
        packed.kind = Kind::Tenths;
        packed.tenths = row.integer(column);
        break;
    case SqliteStatement::Held::Real:
        packed.kind = Kind::Real;
        packed.real = row.real(column);
        break;
    case SqliteStatement::Held::Null:
    case SqliteStatement::Held::Other:
        break;
    }
    return packed;
}

void PackedValue::bindTo(SqliteStatement& statement, int index) const
{
    switch (kind) {
    case Kind::Missing:
        statement.bindNull(index);
        break;
    case Kind::Tenths:
        statement.bind(index, tenths);
        break;
    case Kind::Real:
        statement.bind(index, real);
        break;
    }
}

std::optional<double> PackedValue::value(qint64 base) const
{
    switch (kind) {
    case Kind::Missing:
        return std::nullopt;
    case Kind::Tenths:
        // The same division that ExactTenths tested, so the very double that was packed comes
        // back: (213 + 2) / 10.0 is 21.5.
        return double(base + tenths) / 10.0;
    case Kind::Real:
        return real;
    }
    return std::nullopt;
}

void SlotSummary::add(std::optional<double> value, qint64 base)
{
    if (!value)
        return;
    const PackedValue packed = PackedValue::of(value, base);
    if (count == 0) {
        total = packed;
        lowest = packed;
        highest = packed;
        count = 1;
        return;
    }
    if (total.kind == PackedValue::Kind::Tenths && packed.kind == PackedValue::Kind::Tenths) {
        // With a base of 213, the values 21.3, 21.5 and 20.9 add up to 0 + 2 - 4 = -2, and
        // totalAt() gives (213 * 3 - 2) / 10 = 63.7.
        total.tenths += packed.tenths;
    } else {
        // Must come before count grows, since totalAt() multiplies the base by the number of
        // values already summed. Once real, the total stays real.
        const double sum = totalAt(base).value_or(0) + *value;
        total = {PackedValue::Kind::Real, 0, sum};
    }
    // Compared as decoded values, because one side may hold tenths and the other a real.
    if (*value < *lowest.value(base))
        lowest = packed;
    if (*value > *highest.value(base))
        highest = packed;
    ++count;
}

std::optional<double> SlotSummary::totalAt(qint64 base) const
{
    if (count == 0)
        return std::nullopt;
    if (total.kind == PackedValue::Kind::Tenths)
        return double(base * count + total.tenths) / 10.0;
    return total.real;
}

SlotSummary SlotSummary::fromColumns(const SqliteStatement& row, int column)
{
    SlotSummary summary;
    // A NULL count marks an empty summary, the form bindTo() writes for a count of 0.
    if (row.isNull(column))
        return summary;
    summary.count = row.integer(column);
    summary.total = PackedValue::fromColumn(row, column + 1);
    summary.lowest = PackedValue::fromColumn(row, column + 2);
    summary.highest = PackedValue::fromColumn(row, column + 3);
    return summary;
}

void SlotSummary::bindTo(SqliteStatement& statement, int index) const
{
    if (count == 0) {
        for (int i = 0; i < 4; ++i)
            statement.bindNull(index + i);
        return;
    }
    statement.bind(index, count);
    total.bindTo(statement, index + 1);
    lowest.bindTo(statement, index + 2);
    highest.bindTo(statement, index + 3);
}
