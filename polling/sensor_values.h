#pragma once

#include "core/monitor_state.h"

#include <QLocale>

#include <optional>
#include <vector>

enum class SensorKind { Temperature, Humidity };

// One value of a device's turn, taken out of its reading slots.
struct SensorValue {
    int position = 0;    // 1-based place among the values, left to right as the row shows them
    int sensor = 0;      // the device's sensor number, 1 to 6; the humidity belongs to sensor 1
    SensorKind kind = SensorKind::Temperature;
    Text name;           // the sensor name as the device sent it ("---" when it did not)
    Text valueText;      // the value as shown and logged, "---" when missing
    std::optional<double> value;   // nothing for "---" or any text that is not a number
};

// The values of an answered device of one of the four models, in the order
// the row shows them; empty for any other model text. Values are read with
// the decimal separator of locale, the one they were written with.
std::vector<SensorValue> SensorValues(const Text& model, const ReadingSlots& readings,
                                      const QLocale& locale = QLocale());

// A value text as a number: the locale's decimal separator or a point,
// an optional sign, digits. Nothing for "---" and anything else.
std::optional<double> SensorNumber(const Text& valueText, const QLocale& locale = QLocale());
