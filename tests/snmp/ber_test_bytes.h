/*
 * Builds SNMP replies as bytes for tests to feed to a decoder. Hex and Str make contents, Tlv puts
 * a tag and a length before them, and Cat joins finished elements. Binding and Response nest these
 * from the inside out, so every length is taken from content that is already complete.
 */
#pragma once

#include "snmp/ber_writer.h"

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

// Test replies are put together here, independently of the encoder under
// test, from hex text and a plain length rule.

inline ByteVector Hex(std::string_view text)
{
    // Bytes are separated by white space; a word that doesn't start as a hex number makes stoul
    // throw.
    ByteVector out;
    std::istringstream in{std::string(text)};
    std::string byte;
    while (in >> byte)
        out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    return out;
}

inline ByteVector Str(std::string_view text)
{
    return ByteVector(text.begin(), text.end());
}

inline ByteVector Cat(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// 200 bytes get the length 81 C8, and 300 get 82 01 2C. Content must stay below 65536 bytes, as
// higher length bits are dropped.
inline ByteVector Tlv(std::uint8_t tag, const ByteVector& content)
{
    ByteVector out{tag};
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// sysName.0 = value
inline ByteVector Binding(const ByteVector& value, const ByteVector& name = Hex("06 08 2B 06 01 02 01 01 05 00"))
{
    return Tlv(0x30, Cat({name, value}));
}

// The error status goes into a one-byte signed INTEGER, so it must lie between 0 and 127. A
// nonzero status also sets the error index to 1, the first binding.
inline ByteVector Response(std::initializer_list<ByteVector> bindings, int errorStatus = 0,
                           std::uint8_t pduTag = 0xA2, const ByteVector& community = Str("public"))
{
    ByteVector list;
    for (const auto& b : bindings)
        list.insert(list.end(), b.begin(), b.end());
    const ByteVector pdu = Tlv(pduTag, Cat({Hex("02 01 00"), Tlv(0x02, {static_cast<std::uint8_t>(errorStatus)}),
                                            Hex(errorStatus ? "02 01 01" : "02 01 00"), Tlv(0x30, list)}));
    return Tlv(0x30, Cat({Hex("02 01 00"), Tlv(0x04, community), pdu}));
}
