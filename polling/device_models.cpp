/*
 * Holds the constant table of how each thermometer model is queried and how its answers, or its
 * silence, become a grid row. Entry i of a request list, counted from 1, fills slot i, and slot 0
 * holds the device's name. The value lists and row layouts refer to answers by slot number alone,
 * so reordering a request list means changing them too. The functions at the end find a model by
 * its exact name and turn a sensor number into the column where the reading row shows it.
 */
#include "polling/device_models.h"

namespace {

using namespace RowText;

// V asks for a reading in tenths, N for a name as text. The V entries come first in each request
// list, so with n values slots 1 to n hold readings and the names start at slot n + 1.
constexpr QueryKind V = QueryKind::Tenths;
constexpr QueryKind N = QueryKind::Text;
constexpr SensorKind T = SensorKind::Temperature;
constexpr SensorKind H = SensorKind::Humidity;

constexpr CellSource S(int slot, const char* suffix = "") { return {slot, suffix}; }
// Slot -1 marks fixed text. Value slots start at 1, so valueColumn can't match such a cell.
constexpr CellSource F(const char* text) { return {-1, text}; }

// Old generation: values under ...17095.4.1.3.<channel>.0 and names under
// ...17095.4.1.4.<channel>.0. The temperature models start at channel 2;
// channel 1 carries the humidity of the humidity model.
// New generation: values under ...43007.2.1.1.1.1.<sensor>.<kind>.0, kind 1
// a temperature and 2 the humidity; names under ...43007.2.1.1.2.1.<sensor>.0.

// --- Dravon5-2 ---
constexpr std::array<const char*, 2> TwoSensorMarkers{"<Dravon5-2>", "<Dravon5.2>"};
constexpr std::array<SensorEntry, 4> TwoSensorOld{{
    {V, "1.3.6.1.4.1.17095.4.1.3.2.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.2.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.3.0"},
}};
// Must match the old list position by position: one value list and one pair of rows serve both
// generations, so a swapped entry would show a reading under the other sensor's name.
constexpr std::array<SensorEntry, 4> TwoSensorNew{{
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
}};
constexpr std::array<ValueSource, 2> TwoSensorValues{{{T, 1, 3}, {T, 2, 4}}};
// One more placeholder than there are requests, because the failure row reads slots 2 to 5.
constexpr std::array<const char*, 5> TwoSensorPlaceholders{Placeholder, PlaceholderCelsius, Placeholder,
                                                          PlaceholderCelsius, Placeholder};

// --- Dravon5-RH: the humidity, then two temperatures; the humidity and the
// first temperature share sensor 1's name. It has no dot form. ---
constexpr std::array<const char*, 1> HumidityMarkers{"<Dravon5-RH>"};
constexpr std::array<SensorEntry, 5> HumidityOld{{
    {V, "1.3.6.1.4.1.17095.4.1.3.1.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.2.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.1.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.2.0"},
}};
// The humidity (kind 2 of sensor 1) is asked before the temperature of the same sensor, because
// slot 1 holds the humidity in the old list as well.
constexpr std::array<SensorEntry, 5> HumidityNew{{
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.2.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
}};
// Three values share two names, so the name slot isn't the value slot plus a constant as in the
// other models: values 1 and 2 both point to slot 4, value 3 to slot 5.
constexpr std::array<ValueSource, 3> HumidityValues{{{H, 1, 4}, {T, 2, 4}, {T, 3, 5}}};
constexpr std::array<const char*, 6> HumidityPlaceholders{Placeholder, PlaceholderPercent, PlaceholderCelsius,
                                                         Placeholder, PlaceholderCelsius, Placeholder};

// --- Dravon5-4 ---
constexpr std::array<const char*, 2> FourSensorMarkers{"<Dravon5-4>", "<Dravon5.4>"};
constexpr std::array<SensorEntry, 8> FourSensorOld{{
    {V, "1.3.6.1.4.1.17095.4.1.3.2.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.4.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.5.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.2.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.4.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.5.0"},
}};
constexpr std::array<SensorEntry, 8> FourSensorNew{{
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.3.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.4.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.3.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.4.0"},
}};
// With four values the name slot is the value slot plus 4: sensor 3 has its reading in slot 3 and
// its name in slot 7.
constexpr std::array<ValueSource, 4> FourSensorValues{{{T, 1, 5}, {T, 2, 6}, {T, 3, 7}, {T, 4, 8}}};
// Ordered like the columns, name then temperature, and not like the requests: after a readout slot
// 5 is sensor 1's name, but here it is the text for column 5, where a reading row shows sensor 3's
// name.
constexpr std::array<const char*, 8> FourSensorPlaceholders{Placeholder, PlaceholderCelsius, Placeholder,
                                                           PlaceholderCelsius, Placeholder, PlaceholderCelsius,
                                                           Placeholder, PlaceholderCelsius};

// --- Dravon5-6 ---
constexpr std::array<const char*, 2> SixSensorMarkers{"<Dravon5-6>", "<Dravon5.6>"};
constexpr std::array<SensorEntry, 12> SixSensorOld{{
    {V, "1.3.6.1.4.1.17095.4.1.3.2.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.4.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.5.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.6.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.7.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.2.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.4.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.5.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.6.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.7.0"},
}};
constexpr std::array<SensorEntry, 12> SixSensorNew{{
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.3.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.4.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.5.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.6.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.3.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.4.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.5.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.6.0"},
}};
// Six readings and six names take slots 1 to 12. With the device name and the status they fill all
// 14 columns, so these rows have no filler and no room for a seventh value.
constexpr std::array<ValueSource, 6> SixSensorValues{
    {{T, 1, 7}, {T, 2, 8}, {T, 3, 9}, {T, 4, 10}, {T, 5, 11}, {T, 6, 12}}};
constexpr std::array<const char*, 12> SixSensorPlaceholders{
    Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius,
    Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius, Placeholder, PlaceholderCelsius};

// Reading rows: the humidity and two-sensor rows keep sensor 1's name, the
// humidity and its temperature together; the others alternate name and
// temperature. Failure rows show the placeholder slots: column k shows slot
// k + 1 in the humidity and two-sensor rows and slot k in the others.
// The search order of the markers is the order of this table.
const std::array<DeviceModel, 4> Models{{
    {"Dravon5-2", TwoSensorMarkers, TwoSensorOld, TwoSensorNew, TwoSensorValues,
     {{S(0), S(3), F(Placeholder), S(1, Celsius), S(4), S(2, Celsius), F(Unused), F(Unused), F(Unused), F(Unused),
       F(Unused), F(Unused), F(Unused), F(StatusOk)}},
     {{S(0), S(2), S(3), S(4), S(5), F(Unused), F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller),
       F(FailFiller), F(FailFiller), F(FailFiller), F(StatusFailed)}},
     TwoSensorPlaceholders, 2},
    {"Dravon5-RH", HumidityMarkers, HumidityOld, HumidityNew, HumidityValues,
     {{S(0), S(4), S(1, Percent), S(2, Celsius), S(5), S(3, Celsius), F(Unused), F(Unused), F(Unused), F(Unused),
       F(Unused), F(Unused), F(Unused), F(StatusOk)}},
     {{S(0), S(2), S(3), S(4), S(5), S(6), F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller),
       F(FailFiller), F(FailFiller), F(FailFiller), F(StatusFailed)}},
     HumidityPlaceholders, 3},
    {"Dravon5-4", FourSensorMarkers, FourSensorOld, FourSensorNew, FourSensorValues,
     {{S(0), S(5), S(1, Celsius), S(6), S(2, Celsius), S(7), S(3, Celsius), S(8), S(4, Celsius), F(Unused),
       F(Unused), F(Unused), F(Unused), F(StatusOk)}},
     {{S(0), S(1), S(2), S(3), S(4), S(5), S(6), S(7), S(8), F(FailFiller), F(FailFiller), F(FailFiller),
       F(FailFiller), F(StatusFailed)}},
     FourSensorPlaceholders, 4},
    {"Dravon5-6", SixSensorMarkers, SixSensorOld, SixSensorNew, SixSensorValues,
     {{S(0), S(7), S(1, Celsius), S(8), S(2, Celsius), S(9), S(3, Celsius), S(10), S(4, Celsius), S(11),
       S(5, Celsius), S(12), S(6, Celsius), F(StatusOk)}},
     {{S(0), S(1), S(2), S(3), S(4), S(5), S(6), S(7), S(8), S(9), S(10), S(11), S(12), F(StatusFailed)}},
     SixSensorPlaceholders, 6},
}};

} // namespace

// The extern declaration in the header gives this const external linkage; without it the row would
// be private to this file. No cell refers to a slot, so leftover slot contents can't show up.
const RowLayout SilentUnknownRow{{F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller),
                                  F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller), F(FailFiller),
                                  F(FailFiller), F(FailFiller), F(FailFiller), F(StatusFailed)}};

const RowLayout NotThermometerRow{{S(0), F(""), F(""), F(""), F(""), F(""), F(""), F(""), F(""), F(""), F(""),
                                   F(""), F(""), F(NotThermometer)}};

// Searches the reading row for the cell showing the value's slot, so the column follows any change
// of layout. Sensor 2 of Dravon5-2 has value slot 2, which its row places in column 5.
int DeviceModel::valueColumn(int sensor) const
{
    // Has to come before the cast below: sensor 0 would give index -1, a huge number as size_t.
    if (sensor < 1 || sensor > static_cast<int>(values.size()))
        return -1;
    const int slot = values[static_cast<std::size_t>(sensor - 1)].valueSlot;
    for (int column = 0; column < GridColumns; ++column)
        if (readingRow[static_cast<std::size_t>(column)].slot == slot)
            return column;
    // Reached only if a layout leaves out a value's slot.
    return -1;
}

// Gives -1 both for an unknown model and for a sensor the model lacks; a caller that must tell
// them apart has to ask FindModel.
int ValueColumn(const Text& model, int sensor)
{
    const DeviceModel* known = FindModel(model);
    return known ? known->valueColumn(sensor) : -1;
}

std::span<const DeviceModel> DeviceModels()
{
    return Models;
}

// Compares whole names, so a description containing "<Dravon5-4>" finds nothing here. The pointer
// leads into the constant table and must not be deleted.
const DeviceModel* FindModel(const Text& name)
{
    for (const DeviceModel& model : Models)
        if (name == model.name)
            return &model;
    return nullptr;
}
