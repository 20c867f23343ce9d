#pragma once

#include "snmp/ber_reader.h"
#include "snmp/ber_writer.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::uint8_t GetRequestTag = 0xA0;
inline constexpr std::uint8_t GetResponseTag = 0xA2;

namespace BerTag {
inline constexpr std::uint8_t Integer = 0x02;
inline constexpr std::uint8_t OctetString = 0x04;
inline constexpr std::uint8_t Null = 0x05;
inline constexpr std::uint8_t ObjectIdentifier = 0x06;
inline constexpr std::uint8_t Sequence = 0x30;
inline constexpr std::uint8_t IpAddress = 0x40;
inline constexpr std::uint8_t Counter = 0x41;
inline constexpr std::uint8_t Gauge = 0x42;
inline constexpr std::uint8_t TimeTicks = 0x43;
inline constexpr std::uint8_t Opaque = 0x44;
} // namespace BerTag

// The SNMP v1 GetRequest for one object identifier with an empty value;
// version, request-id, error-status and error-index are all 0. False when the
// object identifier text cannot be encoded.
[[nodiscard]] bool EncodeGetRequest(std::string_view community, std::string_view oid, ByteVector& datagram);
// The same, with room for the encoded name kept by the caller, so a request
// asked again and again allocates nothing.
[[nodiscard]] bool EncodeGetRequest(std::string_view community, std::string_view oid, ByteVector& datagram,
                                    ByteVector& nameRoom);

struct SnmpBinding {
    std::string name;    // dotted
    std::string value;   // the value as text, by its type
    std::uint8_t type = 0;
};

struct SnmpReply {
    std::uint8_t pduType = 0;
    std::int64_t errorStatus = 0;
    std::int64_t errorIndex = 0;
    std::vector<SnmpBinding> bindings;
};

// The text a value of the given type shows: integers in decimal, strings as
// their bytes, object identifiers and addresses dotted, anything else empty.
DecodeStatus RenderValue(const BerElement& value, std::string& text);

// The community of a message, read from its start without decoding the
// rest; false when the start is no SNMP message.
bool ReadCommunity(std::span<const std::uint8_t> datagram, std::span<const std::uint8_t>& community);

// Decodes one datagram holding an SNMP v1 response. Any PDU tag from 0xA0 to
// 0xA4 is taken, since agents have been seen to answer with other tags than
// 0xA2; the version and request-id are not checked (requests are not numbered).
DecodeStatus DecodeReply(std::span<const std::uint8_t> datagram, SnmpReply& reply);
