#pragma once

#include "core/text.h"
#include "polling/device_models.h"

#include <QLocale>

#include <array>
#include <optional>
#include <vector>

// One value of a device's turn, taken out of its reading slots.
struct SensorValue {
    // The value's number, 1-based, left to right as the row shows them, the
    // humidity counted as one: the one numbering of limits, alarms, metrics
    // and the chart.
    int sensor = 0;
    SensorKind kind = SensorKind::Temperature;
    Text name;           // the sensor name as the device sent it ("---" when it did not)
    Text valueText;      // the value as shown and logged, "---" when missing
    std::optional<double> value;   // nothing for "---" or any text that is not a number
};

// What the channel read into each slot as a number; nothing where it read
// none (a name, "---").
using ReadingNumbers = std::array<std::optional<double>, SlotCount>;

// The values of a turn of model, in the order the row shows them: each
// value's text and name from the slots, its number as it was read.
std::vector<SensorValue> TurnValues(const DeviceModel& model, const ReadingSlots& readings,
                                    const ReadingNumbers& numbers);

// A value text as a number: the locale's decimal separator or a point,
// an optional sign, digits. Nothing for "---" and anything else.
std::optional<double> SensorNumber(const Text& valueText, const QLocale& locale = QLocale());
