#pragma once

#include "core/monitor_state.h"

// The last step of a device's turn: the day's log record.
class LogStep {
public:
    virtual ~LogStep() = default;
    // Appends the record of the device just handled (only for the four
    // models). Returns false when the write failed: the failure has been
    // reported and the application asked to end, so the poll stops at once.
    virtual bool WriteLogRecord(const MonitorState& state, const ReadingSlots& slots) = 0;
};
