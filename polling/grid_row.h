#pragma once

#include "core/text.h"

#include <array>
#include <cstdint>

// The colours of one grid cell.
struct CellStyle {
    Colour background = 0xFFFFFF;
    Colour text = 0x000000;

    bool operator==(const CellStyle&) const = default;
};

// Colours are 24-bit with red in the lowest byte.
namespace CellStyles {
// A device that answered, and every cell not yet written.
inline constexpr CellStyle Normal{0xFFFFFF, 0x000000};
// A device that did not answer: red on silver.
inline constexpr CellStyle Failed{0xC0C0C0, 0x0000FF};
// The heading row: white on teal.
inline constexpr CellStyle Heading{0x808000, 0xFFFFFF};
// A value above its alarm bound: white on dark red; below: white on dark
// blue. Both stay legible and differ from the failure row and the headings.
inline constexpr CellStyle AlarmHigh{0x2000B0, 0xFFFFFF};
inline constexpr CellStyle AlarmLow{0xA04000, 0xFFFFFF};
// A value past its warning bound only: black on amber above, black on light
// blue below, paler than the critical colours.
inline constexpr CellStyle WarningHigh{0x40C0FF, 0x000000};
inline constexpr CellStyle WarningLow{0xFFD8A0, 0x000000};
} // namespace CellStyles

// The alarm a value shows once the alarms have judged its turn: none, or
// past a bound of its warning range or of its alarm (critical) range, below
// or above it. It travels with the value to every face (the grid's colours,
// the page's classes, the API, /metrics), so none of them reads it back out
// of a colour.
enum class AlarmMark : std::uint8_t { None, WarningLow, WarningHigh, CriticalLow, CriticalHigh };

// The grid's colours of a value cell showing mark; nullptr for none (the
// cell keeps the colours its row has).
inline const CellStyle* AlarmStyle(AlarmMark mark)
{
    switch (mark) {
    case AlarmMark::WarningLow:
        return &CellStyles::WarningLow;
    case AlarmMark::WarningHigh:
        return &CellStyles::WarningHigh;
    case AlarmMark::CriticalLow:
        return &CellStyles::AlarmLow;
    case AlarmMark::CriticalHigh:
        return &CellStyles::AlarmHigh;
    case AlarmMark::None:
        break;
    }
    return nullptr;
}

// One row of the status grid as it is to be shown: its 14 texts, the
// colours of each cell and the alarm each value cell shows (laid over by
// the monitor once the turn's alarms are judged; none in a row as the poll
// builds it).
struct GridRow {
    std::array<Text, GridColumns> texts{};
    std::array<CellStyle, GridColumns> styles{};
    std::array<AlarmMark, GridColumns> alarms{};

    bool operator==(const GridRow&) const = default;
};
