/*
 * Turns dotted object identifier text and content lengths into BER bytes. Sizes are computed ahead
 * of the bytes, so a caller can write an outer header before the elements it encloses.
 * AppendBerHeader takes its length form from BerLengthSize, which keeps computed sizes and written
 * bytes in step. EncodeOidContent yields content only; tag and length are added separately.
 */
#include "snmp/ber_writer.h"

#include "snmp/ber_reader.h"

#include <array>
#include <charconv>

std::size_t BerLengthSize(std::size_t length)
{
    if (length < 0x80)
        return 1;
    // From 128 up, one byte announces how many length bytes follow: 300 needs two, so the result
    // is 3.
    std::size_t bytes = 0;
    for (std::size_t rest = length; rest != 0; rest >>= 8)
        ++bytes;
    return 1 + bytes;
}

std::size_t BerElementSize(std::size_t contentLength)
{
    return 1 + BerLengthSize(contentLength) + contentLength;
}

void AppendBerHeader(ByteVector& out, std::uint8_t tag, std::size_t contentLength)
{
    out.push_back(tag);
    const std::size_t size = BerLengthSize(contentLength);
    if (size == 1) {
        out.push_back(static_cast<std::uint8_t>(contentLength));
        return;
    }
    const std::size_t bytes = size - 1;
    out.push_back(static_cast<std::uint8_t>(0x80 | bytes));
    // Most significant byte first: 300 is written as 82 01 2C.
    for (std::size_t i = bytes; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(contentLength >> (8 * i)));
}

namespace {

void AppendBase128(ByteVector& out, std::uint64_t value)
{
    // Ten groups of seven bits hold any 64-bit value. They are gathered lowest first and written
    // in reverse, with the top bit set on all but the last: 300 becomes 82 2C.
    std::uint8_t groups[10];
    std::size_t count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count-- > 1)
        out.push_back(groups[count] | 0x80);
    out.push_back(groups[0]);
}

} // namespace

bool EncodeOidContent(std::string_view dotted, ByteVector& content)
{
    // On the stack: a request is encoded for every datagram sent.
    std::array<std::uint32_t, MaxOidArcs> arcs{};
    std::size_t count = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = dotted.find('.', pos);
        const std::string_view part = dotted.substr(pos, dot == std::string_view::npos ? dotted.npos : dot - pos);
        // An empty part means a leading, trailing or doubled dot. The count is checked before the
        // store below, so the array cannot overrun.
        if (part.empty() || count == MaxOidArcs)
            return false;
        std::uint32_t arc = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), arc);
        // from_chars would take a leading '-' and stop at any non-digit.
        if (ec != std::errc() || end != part.data() + part.size() || part.front() < '0' || part.front() > '9')
            return false;
        arcs[count++] = arc;
        if (dot == std::string_view::npos)
            break;
        pos = dot + 1;
    }
    if (count < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40))
        return false;
    // 1.3 gives 43, a single byte 2B. The sum is taken in 64 bits because under arc 2 it can
    // exceed 32 bits.
    const std::uint64_t first = 40ull * arcs[0] + arcs[1];
    if (first > 0xFFFFFFFFu)
        return false;

    // Cleared only after every check has passed, so a refused text leaves the caller's buffer as
    // it was.
    content.clear();
    AppendBase128(content, first);
    for (std::size_t i = 2; i < count; ++i)
        AppendBase128(content, arcs[i]);
    return true;
}
