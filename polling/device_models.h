#pragma once

#include "core/monitor_state.h"

// The four thermometer models the monitor knows. Every step that depends on
// the model compares DeviceModel with these names for exact equality; any
// other text (a raw description, "---") is a device the monitor cannot read.
inline const Text ModelHumidity = "Dravon5-RH";
inline const Text ModelTwoSensor = "Dravon5-2";
inline const Text ModelFourSensor = "Dravon5-4";
inline const Text ModelSixSensor = "Dravon5-6";

// MibGeneration after identification; only this exact text selects the
// entries under the old enterprise number.
inline const Text GenerationOld = "old";
inline const Text GenerationNew = "new";
