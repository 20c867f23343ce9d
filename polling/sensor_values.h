#pragma once

#include "core/text.h"
#include "polling/device_models.h"

#include <QLocale>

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

// The values of an answered device of a known model, in the order the row
// shows them; empty for any other model text. Values are read with the
// decimal separator of locale, the one they were written with.
std::vector<SensorValue> SensorValues(const Text& model, const ReadingSlots& readings,
                                      const QLocale& locale = QLocale());

// A value text as a number: the locale's decimal separator or a point,
// an optional sign, digits. Nothing for "---" and anything else.
std::optional<double> SensorNumber(const Text& valueText, const QLocale& locale = QLocale());
