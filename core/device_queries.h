#pragma once

#include "core/text.h"

#include <QString>

#include <functional>
#include <optional>

enum class QueryKind { Text, Tenths };

// What one request to a device came back with: the value as text ("---" when
// there is none: silence, a refusal, an SNMP error, an empty value), or an
// error that is no "---" (an unknown host, a socket error, a reading that is
// not a number), with the message the user is shown.
struct QueryReply {
    Text value = "---";
    std::optional<QString> error;
    // With an error: what is wrong, and what to do about it, in Hungarian,
    // for the detail shown beside the message (empty when there is nothing
    // to add).
    QString cause;
    QString remedy;
    // A reading asked in tenths as the number it stands for; nothing for
    // any other reply ("---", a text, an error).
    std::optional<double> number{};
};

// The two value operations, asked without waiting: each device has its own
// channel with at most one request outstanding. The reply is handed over
// from the event loop, never from inside Ask.
class DeviceQueries {
public:
    using Done = std::function<void(const QueryReply&)>;

    virtual ~DeviceQueries() = default;
    // Sends one get request for oid to the device's channel. A request still
    // outstanding on that channel is dropped first.
    virtual void ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid,
                     int port, Done done) = 0;
    // Drops the device's outstanding request: its Done is never called.
    virtual void cancel(int device) = 0;
    // A poll begins: every outstanding request is dropped and every device's
    // socket is opened afresh at its next request.
    virtual void beginPoll() {}
    // The program is ending: every outstanding request is dropped and
    // nothing more is sent.
    virtual void shutdown() = 0;
};
