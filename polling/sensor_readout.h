#pragma once

#include "core/monitor_state.h"
#include "core/device_queries.h"
#include "core/value_query.h"

#include <span>

// One entry of a model's readout: what goes into slot 1, 2, ... in order.
struct SensorEntry {
    QueryKind kind;
    const char* oid;
};

// The entries read for a model in a generation, in slot order; empty for a
// text that is not one of the four model names. Every generation text other
// than "old" selects the new entries.
std::span<const SensorEntry> SensorEntries(const Text& model, const Text& generation);

// Reads the sensor values (QueryTenths) and names (QueryText) of the device
// being polled into slots 1 to n, one query at a time in slot order. A query
// without a value leaves "---" in its slot and the readout goes on.
void ReadSensors(const MonitorState& state, ValueQuery& query, ReadingSlots& readings);
