#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>

// An 8-bit text kept as the bytes it came as: from a configuration file,
// from a device's reply, or one of the program's own Windows-1250 texts.
using Text = QByteArray;

// A 24-bit colour with red in the lowest byte, then green, then blue.
using Colour = std::uint32_t;

inline constexpr int MaxDevices = 20;   // devices read from "ip.ini"
inline constexpr int TableSize = 21;    // the heading row and a row for every device
inline constexpr int GridColumns = 14;
inline constexpr int GridRows = 10;     // rows the grid has at least
inline constexpr int SlotCount = 13;

// The readings of one device's turn: slot 0 the device name, then values
// and sensor names, or the placeholders of a failure row.
using ReadingSlots = std::array<Text, SlotCount>;

// What a query gives when there is no value: silence, a refusal, an SNMP
// error, an empty value.
inline const Text NoValue = "---";
