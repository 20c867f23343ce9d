#include "polling/row_writers.h"

#include "polling/device_models.h"
#include "core/value_query.h"

#include <array>
#include <cstddef>

namespace {

// Where one cell's text comes from: a slot followed by a suffix, or when
// slot is negative the fixed text alone.
struct CellSource {
    int slot;
    const char* text;
};

using RowLayout = std::array<CellSource, GridColumns>;

// The program's own texts, in Windows-1250 (B0 is the degree sign).
constexpr const char* Celsius = " C\xB0";
constexpr const char* Percent = " %";
constexpr const char* Unused = " -- ";
constexpr const char* FailFiller = " --  ";
constexpr const char* StatusOk = " OK ";
constexpr const char* StatusFailed = " Hiba! ";
constexpr const char* Placeholder = "---";
constexpr const char* PlaceholderCelsius = "--- C\xB0";
constexpr const char* PlaceholderPercent = "--- %";

constexpr CellSource S(int slot, const char* suffix = "") { return {slot, suffix}; }
constexpr CellSource F(const char* text) { return {-1, text}; }

// Humidity and two-sensor rows keep sensor 1's name, the humidity and its
// temperature together; the other models alternate name and temperature.
constexpr RowLayout HumidityReading{{S(0), S(4), S(1, Percent), S(2, Celsius), S(5), S(3, Celsius), F(Unused),
                                     F(Unused), F(Unused), F(Unused), F(Unused), F(Unused), F(Unused),
                                     F(StatusOk)}};
constexpr RowLayout TwoSensorReading{{S(0), S(3), F(Placeholder), S(1, Celsius), S(4), S(2, Celsius), F(Unused),
                                      F(Unused), F(Unused), F(Unused), F(Unused), F(Unused), F(Unused),
                                      F(StatusOk)}};
constexpr RowLayout FourSensorReading{{S(0), S(5), S(1, Celsius), S(6), S(2, Celsius), S(7), S(3, Celsius), S(8),
                                       S(4, Celsius), F(Unused), F(Unused), F(Unused), F(Unused), F(StatusOk)}};
constexpr RowLayout SixSensorReading{{S(0), S(7), S(1, Celsius), S(8), S(2, Celsius), S(9), S(3, Celsius),
                                      S(10), S(4, Celsius), S(11), S(5, Celsius), S(12), S(6, Celsius),
                                      F(StatusOk)}};

// Failure rows show the placeholder slots: column k shows slot k + 1 in the
// humidity and two-sensor rows and slot k in the others.
constexpr RowLayout HumidityFailure{{S(0), S(2), S(3), S(4), S(5), S(6), F(FailFiller), F(FailFiller),
                                     F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller),
                                     F(StatusFailed)}};
constexpr RowLayout TwoSensorFailure{{S(0), S(2), S(3), S(4), S(5), F(Unused), F(FailFiller), F(FailFiller),
                                      F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller),
                                      F(StatusFailed)}};
constexpr RowLayout FourSensorFailure{{S(0), S(1), S(2), S(3), S(4), S(5), S(6), S(7), S(8), F(FailFiller),
                                       F(FailFiller), F(FailFiller), F(FailFiller), F(StatusFailed)}};
constexpr RowLayout SixSensorFailure{{S(0), S(1), S(2), S(3), S(4), S(5), S(6), S(7), S(8), S(9), S(10), S(11),
                                      S(12), F(StatusFailed)}};
constexpr RowLayout SilentUnknownFailure{{F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller),
                                          F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller),
                                          F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller),
                                          F(FailFiller), F(StatusFailed)}};

// The placeholder slots of a silent device, from slot 1 on; they are what
// the log records for it.
constexpr std::array<const char*, 6> HumidityPlaceholders{
    Placeholder, PlaceholderPercent, PlaceholderCelsius, Placeholder, PlaceholderCelsius, Placeholder};
constexpr std::array<const char*, 5> TwoSensorPlaceholders{
    Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius, Placeholder};
constexpr std::array<const char*, 8> FourSensorPlaceholders{
    Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius,
    Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius};
constexpr std::array<const char*, 12> SixSensorPlaceholders{
    Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius,
    Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius};

// The colour of a row follows its own device; a row index outside the
// stored rows has no entry to keep.
void RememberRowOutcome(MonitorState& state, bool replied)
{
    if (state.CurrentRow >= 0 && state.CurrentRow < TableSize)
        state.RowReplyOk[static_cast<std::size_t>(state.CurrentRow)] = replied;
}

// Writes the row in column order. Every write from firstRepaintColumn on is
// painted at once, so the row fills visibly while the poll goes on.
void WriteRow(const MonitorState& state, CellGrid& grid, const ReadingSlots& readings, const RowLayout& layout,
              int firstRepaintColumn)
{
    for (int column = 0; column < GridColumns; ++column) {
        const CellSource& source = layout[static_cast<std::size_t>(column)];
        const Text text = source.slot < 0 ? Text(source.text)
                                          : readings[static_cast<std::size_t>(source.slot)] + source.text;
        grid.SetCell(column, state.CurrentRow, text);
        if (column >= firstRepaintColumn)
            grid.RepaintNow();
    }
}

template <std::size_t N>
void FillPlaceholders(ReadingSlots& readings, const std::array<const char*, N>& placeholders)
{
    for (std::size_t i = 0; i < N; ++i)
        readings[i + 1] = placeholders[i];
}

template <std::size_t N>
void WriteModelFailure(MonitorState& state, CellGrid& grid, ReadingSlots& readings, const RowLayout& layout,
                       const std::array<const char*, N>& placeholders)
{
    state.LastReplyOk = false;
    RememberRowOutcome(state, false);
    FillPlaceholders(readings, placeholders);
    WriteRow(state, grid, readings, layout, 1);
}

}  // namespace

void WriteReadingRow(MonitorState& state, CellGrid& grid, const ReadingSlots& readings)
{
    const RowLayout* layout = nullptr;
    if (state.DeviceModel == ModelHumidity)
        layout = &HumidityReading;
    else if (state.DeviceModel == ModelTwoSensor)
        layout = &TwoSensorReading;
    else if (state.DeviceModel == ModelFourSensor)
        layout = &FourSensorReading;
    else if (state.DeviceModel == ModelSixSensor)
        layout = &SixSensorReading;
    if (!layout)
        return;
    RememberRowOutcome(state, true);
    WriteRow(state, grid, readings, *layout, 1);
}

void WriteFailureRow(MonitorState& state, CellGrid& grid, ReadingSlots& readings)
{
    if (state.DeviceModel == ModelHumidity) {
        WriteModelFailure(state, grid, readings, HumidityFailure, HumidityPlaceholders);
    } else if (state.DeviceModel == ModelTwoSensor) {
        WriteModelFailure(state, grid, readings, TwoSensorFailure, TwoSensorPlaceholders);
    } else if (state.DeviceModel == ModelFourSensor) {
        WriteModelFailure(state, grid, readings, FourSensorFailure, FourSensorPlaceholders);
    } else if (state.DeviceModel == ModelSixSensor) {
        WriteModelFailure(state, grid, readings, SixSensorFailure, SixSensorPlaceholders);
    } else if (state.DeviceModel == NoValue) {
        // Neither name nor description answered: the model is unknown, so
        // LastReplyOk is left as the previous device set it.
        RememberRowOutcome(state, false);
        WriteRow(state, grid, readings, SilentUnknownFailure, 0);
    }
}
