/*
 * Generates the SQL for a compact store of readings and for the views that unpack it. A shape
 * lists which sensor sits in which slot and its base, so a sample row needs only bare values in
 * numbered columns, with slots beyond PackedSlots in the extra tables. The views join samples and
 * summaries to their shapes and turn slots back into sensors. Tables and views share the slot
 * numbering and the packing rule, so a change to either must be made on both sides.
 */
#include "storage/compact_schema.h"

#include <QString>

namespace {

// A packed value of the sensor in ss, in its units.
QString Decoded(const QString& value)
{
    // An integer is an offset in tenths from the sensor's base: base 200 and value 15 give 21.5.
    // Any other storage class passes unchanged, NULL included. A %1 inside value survives the
    // replacement, which lets BySlot fill in the column number later.
    return QStringLiteral("iif(typeof(%1) = 'integer', (ss.base + %1) / 10.0, %1)").arg(value);
}

// The packed column of the slot in ss, or the extra table's for slots past
// the row's own.
QString BySlot(const QString& column, const QString& extra)
{
    // For column m.c%1, slot 2 becomes WHEN 2 THEN m.c2. The extra query stands in the ELSE
    // branch, so it runs only for slots past the packed ones, and gives NULL when it finds no row.
    QString sql = QStringLiteral("CASE ss.slot");
    for (int slot = 1; slot <= PackedSlots; ++slot)
        sql += QStringLiteral(" WHEN %1 THEN %2").arg(slot).arg(column.arg(slot));
    return sql + QStringLiteral(" ELSE (%1) END").arg(extra);
}

} // namespace

QByteArray CompactTablesSql()
{
    QString values;
    QString summaries;
    for (int slot = 1; slot <= PackedSlots; ++slot) {
        // The columns have no declared type on purpose of storage: SQLite then keeps integer and
        // real apart, and the typeof tests in the views depend on that. The leading comma
        // continues the column list at the place where the text is inserted.
        values += QStringLiteral(", v%1").arg(slot);
        summaries += QStringLiteral(", c%1, t%1, lo%1, hi%1").arg(slot);
    }
    return QStringLiteral(R"sql(
CREATE TABLE shape(
  id INTEGER PRIMARY KEY,
  device_id INTEGER NOT NULL REFERENCES device(id),
  line INTEGER NOT NULL,
  outcome INTEGER NOT NULL,
  identity_id INTEGER REFERENCES identity(id),
  sensors TEXT NOT NULL);
CREATE TABLE shape_sensor(
  shape_id INTEGER NOT NULL REFERENCES shape(id),
  slot INTEGER NOT NULL,
  sensor_id INTEGER NOT NULL REFERENCES sensor(id),
  base INTEGER NOT NULL,
  PRIMARY KEY(shape_id, slot)) WITHOUT ROWID;
CREATE TABLE sample(
  id INTEGER PRIMARY KEY,
  lag INTEGER NOT NULL,
  shape_id INTEGER NOT NULL%1) WITHOUT ROWID;
CREATE TABLE sample_extra(
  id INTEGER NOT NULL,
  slot INTEGER NOT NULL,
  v,
  PRIMARY KEY(id, slot)) WITHOUT ROWID;
CREATE TABLE sample_error(
  id INTEGER PRIMARY KEY,
  error TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE summary(
  device_id INTEGER NOT NULL,
  start INTEGER NOT NULL,
  shape_id INTEGER NOT NULL,
  seconds INTEGER NOT NULL%2,
  PRIMARY KEY(device_id, start, shape_id)) WITHOUT ROWID;
CREATE TABLE summary_extra(
  device_id INTEGER NOT NULL,
  start INTEGER NOT NULL,
  shape_id INTEGER NOT NULL,
  slot INTEGER NOT NULL,
  c, t, lo, hi,
  PRIMARY KEY(device_id, start, shape_id, slot)) WITHOUT ROWID;
)sql")
        .arg(values, summaries)
        .toUtf8();
}

QByteArray CompactViewsSql()
{
    // Widened to 64 bits before the shift. A sample id carries the device above this bit and the
    // poll below it, so device 3 owns the ids from 3 times this number up to, but not including, 4
    // times it. The join can therefore search a range of the primary key.
    const QString device = QString::number(qint64(1) << SampleDeviceShift);
    const QString turn = QStringLiteral(R"sql(
CREATE VIEW turn(id, poll_id, device_id, at, line, outcome, identity_id, error) AS
SELECT s.id, CAST((s.id >> %1) & 4294967295 AS INTEGER), d.id, CAST(p.at - s.lag AS INTEGER), h.line, h.outcome, h.identity_id,
       (SELECT e.error FROM sample_error e WHERE e.id = s.id)
FROM device d
JOIN sample s ON s.id >= d.id * %2 AND s.id < (d.id + 1) * %2
JOIN poll p ON p.id = (s.id >> %1) & 4294967295
JOIN shape h ON h.id = s.shape_id;
)sql")
                             .arg(SamplePollShift)
                             .arg(device);
    const QString reading =
        QStringLiteral(R"sql(
CREATE VIEW reading(turn_id, sensor_id, value) AS
SELECT s.id, ss.sensor_id, CAST(%1 AS REAL)
FROM sample s JOIN shape_sensor ss ON ss.shape_id = s.shape_id;
)sql")
            .arg(BySlot(Decoded(QStringLiteral("s.v%1")),
                        QStringLiteral("SELECT %1 FROM sample_extra x WHERE x.id = s.id AND x.slot = ss.slot")
                            .arg(Decoded(QStringLiteral("x.v")))));
    // Names the whole primary key of summary_extra, so the subquery finds at most one row.
    const auto extra = [](const char* column) {
        return QStringLiteral("SELECT x.%1 FROM summary_extra x WHERE x.device_id = m.device_id AND x.start = m.start "
                              "AND x.shape_id = m.shape_id AND x.slot = ss.slot")
            .arg(QLatin1String(column));
    };
    // The total is a sum of offsets, so the base is added once per counted value: with base 200
    // and offsets 15 and 17, c is 2, t is 32 and the total (400 + 32) / 10 = 43.2, which is 21.5 +
    // 21.7. Minimum and maximum need the base only once. The inner query names the slot
    // expressions so the outer one can use them repeatedly, and c > 0 drops slots without values,
    // also where c is NULL.
    const QString aggregate =
        QStringLiteral(R"sql(
CREATE VIEW aggregate(sensor_id, start, seconds, count, total, minimum, maximum) AS
SELECT sensor_id, start, seconds, CAST(c AS INTEGER), CAST(iif(typeof(t) = 'integer', (base * c + t) / 10.0, t) AS REAL),
       CAST(iif(typeof(lo) = 'integer', (base + lo) / 10.0, lo) AS REAL),
       CAST(iif(typeof(hi) = 'integer', (base + hi) / 10.0, hi) AS REAL)
FROM (SELECT ss.sensor_id, m.start, m.seconds, ss.base, %1 AS c, %2 AS t, %3 AS lo, %4 AS hi
      FROM summary m JOIN shape_sensor ss ON ss.shape_id = m.shape_id)
WHERE c > 0;
)sql")
            .arg(BySlot(QStringLiteral("m.c%1"), extra("c")), BySlot(QStringLiteral("m.t%1"), extra("t")),
                 BySlot(QStringLiteral("m.lo%1"), extra("lo")), BySlot(QStringLiteral("m.hi%1"), extra("hi")));
    return (turn + reading + aggregate).toUtf8();
}
