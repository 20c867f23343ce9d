#pragma once

#include "core/value_query.h"

class SnmpClient;

// QueryText and QueryTenths over the window's SNMP client. A silent or
// refusing device, an SNMP error and an empty value give "---"; whatever else
// goes wrong leaves as AppError (or PollCancelled), with the client
// switched inactive either way.
class SnmpValueQuery final : public ValueQuery {
public:
    SnmpValueQuery(MonitorState& state, SnmpClient& client) : state_(state), client_(client) {}

    Text QueryText(const Text& host, const Text& community, const QByteArray& oid, int port) override;
    Text QueryTenths(const Text& host, const Text& community, const QByteArray& oid, int port) override;

private:
    // The last value of a successful reply, or empty text.
    Text Fetch(const Text& host, const Text& community, const QByteArray& oid, int port);

    MonitorState& state_;
    SnmpClient& client_;
};
