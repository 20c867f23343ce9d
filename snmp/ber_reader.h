#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Why decoding stopped. A reply that fails in any of these ways is treated as
// no reply at all; the enum only makes the failure testable and traceable.
enum class DecodeError {
    None,
    OutOfData,         // a read or a declared length runs past the end
    UnexpectedTag,
    HighTagNumber,     // tag numbers of 31 and above never occur in SNMP v1
    IndefiniteLength,
    LengthTooLong,     // more than four length bytes
    TrailingData,      // a structure was not consumed exactly
    BadInteger,        // no content bytes, or more than fit in 64 bits
    BadOid,            // no content, an unfinished arc, an arc over 32 bits, too many arcs
    TooDeep,
};

const char* DecodeErrorName(DecodeError error);

// The outcome of a decoding step and the byte offset (from the start of the
// datagram) where it stopped.
struct [[nodiscard]] DecodeStatus {
    DecodeError error = DecodeError::None;
    std::size_t offset = 0;

    bool ok() const { return error == DecodeError::None; }
};

// One tag-length-value element; content lies wholly inside the buffer.
struct BerElement {
    std::uint8_t tag = 0;
    std::span<const std::uint8_t> content;
    std::size_t offset = 0;   // of the tag byte
};

inline constexpr int MaxBerDepth = 8;
inline constexpr std::size_t MaxOidArcs = 128;

// A cursor over a span that never reads past its end. A constructed element
// is read through a child reader whose end is the element's end, so it must
// account for every byte of it.
class BerReader {
public:
    explicit BerReader(std::span<const std::uint8_t> data, std::size_t base = 0, int depth = 0)
        : data_(data), base_(base), depth_(depth) {}

    bool atEnd() const { return pos_ == data_.size(); }
    std::size_t offset() const { return base_ + pos_; }

    DecodeStatus read(BerElement& element);
    DecodeStatus expect(std::uint8_t tag, BerElement& element);
    // A reader over a constructed element's content, one level deeper.
    DecodeStatus enter(const BerElement& element, BerReader& inner) const;
    // TrailingData unless every byte has been read.
    DecodeStatus finish() const;

private:
    DecodeStatus fail(DecodeError error) const { return {error, offset()}; }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    std::size_t base_ = 0;
    int depth_ = 0;
};

// Two's-complement content of one to eight bytes.
DecodeStatus ReadSigned(const BerElement& element, std::int64_t& value);
// Unsigned big-endian content whose value fits in 64 bits.
DecodeStatus ReadUnsigned(const BerElement& element, std::uint64_t& value);
// Dotted decimal. The first subidentifier, base 128 like the others, holds
// the first two arcs as 40 * X + Y, where X is at most 2.
DecodeStatus ReadOidText(const BerElement& element, std::string& text);
