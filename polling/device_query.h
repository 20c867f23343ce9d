#pragma once

#include "core/monitor_state.h"
#include "core/value_query.h"

// One query to the device being polled (CurrentDevice): its host, community
// and port come from its entry of the device table. The port text is
// converted afresh for every query, so a port that is not a number fails
// before the query is sent.
Text QueryDeviceText(const MonitorState& state, ValueQuery& query, const QByteArray& oid);
Text QueryDeviceTenths(const MonitorState& state, ValueQuery& query, const QByteArray& oid);
