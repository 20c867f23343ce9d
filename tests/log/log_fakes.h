/*
 * Builds turns with chosen readings and reads log files back as raw bytes, so tests can compare a
 * file exactly, line ends included.
 */
#pragma once

#include "polling/device_turn.h"
#include "support/print_to.h"

#include <QDateTime>
#include <QFile>

#include <initializer_list>

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    // The marker tells a file that cannot be opened from an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

// The lines, each ended by CR LF.
inline QByteArray CrLfLines(std::initializer_list<QByteArray> lines)
{
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

inline ReadingSlots MakeReadings(std::initializer_list<Text> values)
{
    ReadingSlots readings{};
    // Slot 0 stays unset, since a record's values start at slot 1; a list must therefore be at
    // least one shorter than the slots.
    size_t k = 1;
    for (const Text& value : values)
        readings[k++] = value;
    return readings;
}

// A device's turn of the given model that ended at `at`.
inline DeviceTurn TurnOf(const Text& model, const ReadingSlots& readings, const QDateTime& at)
{
    DeviceTurn turn;
    turn.host = "10.0.0.7";
    turn.answered = true;
    turn.model = model;
    turn.readings = readings;
    turn.at = at;
    return turn;
}
