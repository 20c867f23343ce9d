/*
 * Reads a device's sensor values and names in a fixed order that decides which slot each result
 * lands in. SensorEntries picks a constant table by model and generation, and ReadSensors walks
 * it, sending each entry to the numeric or the text query and storing the answer in the next slot.
 * The tables name no slots themselves: position alone ties an entry to its slot, so inserting or
 * reordering entries shifts results into other slots.
 */
#include "polling/sensor_readout.h"

#include "polling/device_models.h"
#include "polling/device_query.h"

#include <array>

namespace {

// V entries are read through QueryDeviceTenths, N entries through QueryDeviceText.
constexpr QueryKind V = QueryKind::Tenths;
constexpr QueryKind N = QueryKind::Text;

// Old generation: values under ...17095.4.1.3.<channel>.0 and names under
// ...17095.4.1.4.<channel>.0. The temperature models start at channel 2;
// channel 1 carries the humidity of the humidity model.
constexpr std::array<SensorEntry, 5> HumidityOld{{
    {V, "1.3.6.1.4.1.17095.4.1.3.1.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.2.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.1.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.2.0"},
}};

// New generation: values under ...43007.2.1.1.1.1.<sensor>.<kind>.0, kind 1
// a temperature and 2 the humidity; names under ...43007.2.1.1.2.1.<sensor>.0.
constexpr std::array<SensorEntry, 5> HumidityNew{{
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.2.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
}};

// Values come first and names after them, so the value in slot n has its name in slot n + 2: slot
// 1 pairs with 3, slot 2 with 4.
constexpr std::array<SensorEntry, 4> TwoSensorOld{{
    {V, "1.3.6.1.4.1.17095.4.1.3.2.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.2.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.3.0"},
}};

// Same slot order as the old table, though sensors count from 1 here and channels from 2 there, so
// users of the slots need not know the generation.
constexpr std::array<SensorEntry, 4> TwoSensorNew{{
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
}};

// Channels 2 to 5 fill slots 1 to 4 and their names slots 5 to 8: channel 4 is read into slot 3,
// its name into slot 7.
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

// The longest readout, slots 1 to 12; a name sits six slots after its value.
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

}  // namespace

// The returned span points into constant tables that live as long as the program, so callers may
// keep it.
std::span<const SensorEntry> SensorEntries(const Text& model, const Text& generation)
{
    const bool old = generation == GenerationOld;
    if (model == ModelHumidity)
        return old ? std::span<const SensorEntry>(HumidityOld) : std::span<const SensorEntry>(HumidityNew);
    if (model == ModelTwoSensor)
        return old ? std::span<const SensorEntry>(TwoSensorOld) : std::span<const SensorEntry>(TwoSensorNew);
    if (model == ModelFourSensor)
        return old ? std::span<const SensorEntry>(FourSensorOld) : std::span<const SensorEntry>(FourSensorNew);
    if (model == ModelSixSensor)
        return old ? std::span<const SensorEntry>(SixSensorOld) : std::span<const SensorEntry>(SixSensorNew);
    // An empty span makes ReadSensors send no query and leave the slots as they were.
    return {};
}

void ReadSensors(const MonitorState& state, ValueQuery& query, ReadingSlots& readings)
{
    const std::span<const SensorEntry> entries = SensorEntries(state.DeviceModel, state.MibGeneration);
    // Slot 0 is not written here. The twelve entries of the six-sensor tables end at slot 12, so
    // ReadingSlots needs at least 13 elements.
    std::size_t slot = 1;
    for (const SensorEntry& entry : entries) {
        // Each result is stored as soon as it arrives, so a query that fails
        // later in the readout leaves the earlier readings in place.
        readings[slot++] = entry.kind == QueryKind::Tenths ? QueryDeviceTenths(state, query, entry.oid)
                                                        : QueryDeviceText(state, query, entry.oid);
    }
}
