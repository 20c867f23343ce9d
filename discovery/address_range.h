#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The most addresses one search may ask: a /22 block. More would keep a
// search going for minutes and look like a scan to a network's guards.
inline constexpr int MaxSearchAddresses = 1024;

// The addresses of a search, in ascending order, or why the text gives
// none (a Hungarian sentence that says what to type instead).
struct AddressRange {
    std::vector<std::uint32_t> addresses;   // host byte order
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Reads "192.168.1.0/24" (a CIDR block: its network and broadcast
// addresses left out up to /30, since a datagram to a broadcast address is
// refused), "192.168.1.10-192.168.1.40" or "192.168.1.10-40" (from–to,
// both ends included; an en dash is taken too) or a single address.
AddressRange ParseAddressRange(const QString& text);

// A dotted IPv4 address; nothing when the text is not exactly one.
bool ParseIpv4(const QString& text, std::uint32_t& address);
QString Ipv4Text(std::uint32_t address);
