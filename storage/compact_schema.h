#pragma once

#include <QtGlobal>

#include <QByteArray>

// The compact rows of schema version 4: a row per device turn (`sample`)
// with its values in columns v1 to v6, keyed so that one device's turns lie
// together in poll order; the sensors behind the columns and their base
// values in `shape_sensor`; an interval per device, start and shape
// (`summary`) with each sensor's count, total, lowest and highest. Views
// named as the tables of the earlier versions (`turn`, `reading`,
// `aggregate`) give the same rows as those did.

// The values kept in a row's own columns; a device with more keeps the
// rest in sample_extra and summary_extra.
inline constexpr int PackedSlots = 6;

// A turn's key: the device in the high bits, then the poll, then which of
// the device's turns in that poll it is (a device listed twice in
// "ip.ini" has two). Six bytes in the row while devices stay under 2048.
inline constexpr int SampleDeviceShift = 36;
inline constexpr int SamplePollShift = 4;
inline constexpr int MaxTurnsPerDeviceAndPoll = 1 << SamplePollShift;

inline qint64 SampleId(qint64 device, qint64 poll, int place = 0)
{
    return (device << SampleDeviceShift) | (poll << SamplePollShift) | place;
}
inline qint64 SampleDeviceFirst(qint64 device) { return device << SampleDeviceShift; }
inline qint64 SampleDeviceLast(qint64 device) { return ((device + 1) << SampleDeviceShift) - 1; }
inline qint64 SamplePoll(qint64 id) { return (id >> SamplePollShift) & 0xffffffff; }

// The tables of version 4 beside those kept from version 3 (device,
// identity, sensor, poll, outcome, event); made empty, before the views.
QByteArray CompactTablesSql();
// The views that give the rows of version 3's tables from the compact
// ones; made once those tables are gone. Their computed columns are cast
// to the type of the column they stand for, so that a comparison with a
// text (strftime's '%s') converts it as it did with the table.
QByteArray CompactViewsSql();
