#pragma once

#include "core/monitor_state.h"

// The two operations every exchange with a thermometer goes through. Both
// return the value as text, or "---" when there is none; every other failure
// leaves as AppError, and PollCancelled when the program is ending.
class ValueQuery {
public:
    virtual ~ValueQuery() = default;
    virtual Text QueryText(const Text& host, const Text& community, const QByteArray& oid, int port) = 0;
    virtual Text QueryTenths(const Text& host, const Text& community, const QByteArray& oid, int port) = 0;
};

inline const Text NoValue = "---";
