/*
 * Decodes BER one element at a time from a byte span, without copying the content. BerReader::read
 * takes the next tag, length and content, enter opens an element's content as a nested reader, and
 * finish checks that a reader was used up. The Read functions then turn an element's content into
 * a number or dotted text. Failures come back as a DecodeStatus, and an output argument is
 * meaningful only when the status reports no error.
 */
#include "snmp/ber_reader.h"

const char* DecodeErrorName(DecodeError error)
{
    switch (error) {
    case DecodeError::None: return "none";
    case DecodeError::OutOfData: return "out of data";
    case DecodeError::UnexpectedTag: return "unexpected tag";
    case DecodeError::HighTagNumber: return "high tag number";
    case DecodeError::IndefiniteLength: return "indefinite length";
    case DecodeError::LengthTooLong: return "length too long";
    case DecodeError::TrailingData: return "trailing data";
    case DecodeError::BadInteger: return "bad integer";
    case DecodeError::BadOid: return "bad object identifier";
    case DecodeError::TooDeep: return "nested too deep";
    }
    // Reached only by a value outside the listed enumerators.
    return "unknown";
}

DecodeStatus BerReader::read(BerElement& element)
{
    const std::size_t start = pos_;
    if (pos_ >= data_.size())
        return fail(DecodeError::OutOfData);
    const std::uint8_t tag = data_[pos_];
    if ((tag & 0x1F) == 0x1F)
        return fail(DecodeError::HighTagNumber);
    ++pos_;

    if (pos_ >= data_.size())
        return fail(DecodeError::OutOfData);
    const std::uint8_t first = data_[pos_];
    ++pos_;
    std::size_t length = first;
    // With the high bit set, the low seven bits count the length bytes that follow: 82 01 2C gives
    // 300. Otherwise the byte is the length itself, up to 127.
    if (first & 0x80) {
        const std::size_t count = first & 0x7F;
        if (count == 0)
            return {DecodeError::IndefiniteLength, base_ + start + 1};
        if (count > 4)
            return {DecodeError::LengthTooLong, base_ + start + 1};
        if (count > data_.size() - pos_)
            return fail(DecodeError::OutOfData);
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | data_[pos_++];
    }
    // Comparing with the bytes left avoids the sum pos_ + length, which could wrap for a four-byte
    // length where size_t has 32 bits.
    if (length > data_.size() - pos_)
        return fail(DecodeError::OutOfData);

    element.tag = tag;
    element.content = data_.subspan(pos_, length);
    element.offset = base_ + start;
    pos_ += length;
    return {};
}

DecodeStatus BerReader::expect(std::uint8_t tag, BerElement& element)
{
    // A mismatch is found before pos_ moves, so the caller can still read the same element another
    // way. At the end of the data, read reports the error.
    if (pos_ < data_.size() && data_[pos_] != tag)
        return fail(DecodeError::UnexpectedTag);
    return read(element);
}

DecodeStatus BerReader::enter(const BerElement& element, BerReader& inner) const
{
    if (depth_ + 1 > MaxBerDepth)
        return {DecodeError::TooDeep, element.offset};
    // The element must come from this reader, since its content pointer is measured against data_.
    const std::size_t contentOffset = base_ + static_cast<std::size_t>(element.content.data() - data_.data());
    inner = BerReader(element.content, contentOffset, depth_ + 1);
    return {};
}

DecodeStatus BerReader::finish() const
{
    if (!atEnd())
        return fail(DecodeError::TrailingData);
    return {};
}

DecodeStatus ReadSigned(const BerElement& element, std::int64_t& value)
{
    const auto& c = element.content;
    if (c.empty() || c.size() > 8)
        return {DecodeError::BadInteger, element.offset};
    // Sign-extend from the first byte, then shift the rest in unsigned so
    // that no step overflows.
    std::uint64_t bits = (c[0] & 0x80) ? ~std::uint64_t{0} : 0;
    // FF 7F starts from all ones and ends as -129.
    for (std::uint8_t byte : c)
        bits = (bits << 8) | byte;
    value = static_cast<std::int64_t>(bits);
    return {};
}

DecodeStatus ReadUnsigned(const BerElement& element, std::uint64_t& value)
{
    auto c = element.content;
    if (c.empty())
        return {DecodeError::BadInteger, element.offset};
    // A counter of 2^31 and above is sent with a leading zero byte.
    while (c.size() > 1 && c[0] == 0)
        c = c.subspan(1);
    // Checked after the zeros are stripped, so nine bytes with a leading zero still fit 64 bits.
    if (c.size() > 8)
        return {DecodeError::BadInteger, element.offset};
    std::uint64_t bits = 0;
    for (std::uint8_t byte : c)
        bits = (bits << 8) | byte;
    value = bits;
    return {};
}

DecodeStatus ReadOidText(const BerElement& element, std::string& text)
{
    const auto& c = element.content;
    if (c.empty())
        return {DecodeError::BadOid, element.offset};
    text.clear();
    std::size_t arcs = 0;
    std::uint64_t arc = 0;
    bool inArc = false;
    for (std::uint8_t byte : c) {
        // Each byte carries seven bits, with the high bit set on all but the last of an arc: 81 00
        // gives 128.
        arc = (arc << 7) | (byte & 0x7F);
        // Testing at every byte also keeps the next shift within 64 bits.
        if (arc > 0xFFFFFFFFu)
            return {DecodeError::BadOid, element.offset};
        inArc = (byte & 0x80) != 0;
        if (inArc)
            continue;
        // The first number packs two arcs: 43 becomes 1.3.
        if (arcs == 0) {
            // Under the arc 2 the second arc has no bound, so everything
            // from 80 up belongs to it (2.40 is 120, not 3.0).
            const std::uint64_t top = arc < 80 ? arc / 40 : 2;
            text = std::to_string(top);
            text += '.';
            text += std::to_string(arc - 40 * top);
            arcs = 2;
        } else {
            if (++arcs > MaxOidArcs)
                return {DecodeError::BadOid, element.offset};
            text += '.';
            text += std::to_string(arc);
        }
        arc = 0;
    }
    // The last byte still announced a continuation, so the final arc is cut off.
    if (inArc)
        return {DecodeError::BadOid, element.offset};
    return {};
}
