#pragma once

#include "core/device_queries.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

// What a request to a device comes back with, shared by the channels that
// ask one device (DeviceChannel) and the poll's shared socket (SnmpDevices):
// how a host text becomes an address, how a datagram is judged and read,
// and the messages of the failures.

inline constexpr int HostNotFoundCode = 11001;

QueryReply ErrorReply(QString message, QString cause = {}, QString remedy = {});

// A text from ip.ini or from a device, quoted for a detail.
QString QuotedDetail(const Text& text);

// "Socket Error # <code>" and a line with the system's description, the
// text an error box shows for a socket error.
QString SocketErrorText(int code, const QString& description);
QString SocketErrorText(int error);

// A failed socket call for a request to host:port, with what it means for
// the user.
QueryReply socketFailure(int error, const Text& host, int port);
// A port outside 1..65535.
QueryReply BadPortReply(int port);
// An object identifier that cannot be encoded.
QueryReply BadOidReply(const QByteArray& oid);
// A host name that did not resolve to an IPv4 address.
QueryReply UnresolvedHostReply(const Text& host);

// The host text as an address without asking a name server: "localhost"
// in any case, a dotted address or an older numeric form. `failure` is set
// instead when the text can never be an address (empty, digits and dots
// that are no address); neither is set for a name to look up.
struct LiteralHost {
    std::optional<std::uint32_t> address;   // host byte order
    std::optional<QueryReply> failure;
};
LiteralHost ReadLiteralHost(const Text& host);

// The reply the datagram gives to a request for oid, or nothing when it is
// no answer to it: it must decode and one of its bindings must name the
// object asked for, so a late answer to an earlier question is never
// taken for this one.
std::optional<QueryReply> ReadAnswer(std::span<const std::uint8_t> datagram, const QByteArray& oid, QueryKind kind);
