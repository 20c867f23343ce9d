#pragma once

#include "core/device_queries.h"
#include "core/text.h"

#include <array>
#include <span>

// Every thermometer model the monitor can read, described once. The poll,
// the rows, the log, the alarms, the metrics and the chart all read this
// table; a new model is one more entry.

enum class SensorKind { Temperature, Humidity };

// MibGeneration after identification; only the exact text "old" selects
// the entries under the old enterprise number.
inline const Text GenerationOld = "old";
inline const Text GenerationNew = "new";

// One request of a model's readout: what goes into slot 1, 2, ... in order.
struct SensorEntry {
    QueryKind kind;
    const char* oid;
};

// One value of a model, where its reading and its name sit in the slots
// after a readout. Values are numbered 1, 2, ... in the order the row shows
// them, the humidity counted as one value: this is the sensor number of
// "riasztas.ini", of the alarm program's DRAVON5_SENSOR, of /metrics and of
// the chart.
struct ValueSource {
    SensorKind kind;
    int valueSlot;
    int nameSlot;
};

// Where one grid cell's text comes from: a slot followed by a suffix, or,
// when slot is negative, the fixed text alone.
struct CellSource {
    int slot;
    const char* text;
};
using RowLayout = std::array<CellSource, GridColumns>;

struct DeviceModel {
    const char* name;                              // "Dravon5-4": the model text everywhere
    std::span<const char* const> markers;          // found anywhere in the description, case-sensitively
    std::span<const SensorEntry> readoutOld;       // under enterprise 17095
    std::span<const SensorEntry> readoutNew;       // under enterprise 43007
    std::span<const ValueSource> values;           // in the order the row shows them
    RowLayout readingRow;                          // an answered device
    RowLayout failureRow;                          // a silent device, from its placeholder slots
    std::span<const char* const> placeholders;     // a silent device's slots from slot 1 on
    int loggedSlots;                               // slots 1 to n make the log record

    std::span<const SensorEntry> readout(const Text& generation) const
    {
        return generation == GenerationOld ? readoutOld : readoutNew;
    }
    // The grid column of value `sensor` (1-based) in a reading row, -1 when
    // the model has no such value.
    int valueColumn(int sensor) const;
};

// The models in the order their markers are searched.
std::span<const DeviceModel> DeviceModels();

// The model named exactly so; nothing for any other text (a raw
// description, "---"): a device the monitor cannot read.
const DeviceModel* FindModel(const Text& name);
inline bool IsKnownModel(const Text& name)
{
    return FindModel(name) != nullptr;
}

// The grid column of a model's value (1 to 6, the humidity counted as one),
// as the reading row places it; -1 when the model named so has no such value.
int ValueColumn(const Text& model, int sensor);

// The program's own texts of the rows, in Windows-1250 (B0 is the degree sign).
namespace RowText {
inline constexpr const char* Celsius = " C\xB0";
inline constexpr const char* Percent = " %";
inline constexpr const char* Unused = " -- ";
inline constexpr const char* FailFiller = " --  ";
inline constexpr const char* StatusOk = " OK ";
inline constexpr const char* StatusFailed = " Hiba! ";
inline constexpr const char* Placeholder = "---";
inline constexpr const char* PlaceholderCelsius = "--- C\xB0";
inline constexpr const char* PlaceholderPercent = "--- %";
// The status cell of a device that answers but is no thermometer: "nem hőmérő".
inline constexpr const char* NotThermometer = "nem h\xF5m\xE9r\xF5";
} // namespace RowText

// The row of a device that answered neither name nor description: its model
// is not known, so it has no placeholders of its own.
extern const RowLayout SilentUnknownRow;

// The row of a device that answers but is no model of the table: its name
// and, in the status cell, that it is no thermometer.
extern const RowLayout NotThermometerRow;
