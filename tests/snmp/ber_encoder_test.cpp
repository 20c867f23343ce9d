/*
 * Pins down the exact bytes that EncodeGetRequest and EncodeOidContent produce, against expected
 * bytes written out by hand. The request tests fix the message layout, then vary the community to
 * move the length fields across their forms. With the system name as identifier the PDU always
 * takes 27 bytes, so the tests can find parts by counting from either end of the datagram. The
 * identifier tests cover the base 128 arcs and the texts that both functions must refuse.
 */
#include "snmp/snmp_message.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes ints so that letters and hex numbers can stand in one list; each is cut to its low byte.
ByteVector Bytes(std::initializer_list<int> values)
{
    ByteVector out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The vector must hold at least count bytes, otherwise the start iterator would lie before its
// beginning.
ByteVector Tail(const ByteVector& bytes, std::size_t count)
{
    return ByteVector(bytes.end() - static_cast<std::ptrdiff_t>(count), bytes.end());
}

} // namespace

TEST(GetRequestEncoding, WholeMessageWithCommunityPublic)
{
    ByteVector datagram;
    ASSERT_TRUE(EncodeGetRequest("public", "1.3.6.1.2.1.1.5.0", datagram));
    // The outer length 0x26 is 38: 3 bytes of version, 8 of community and 27 of PDU. The last two
    // bytes, 04 00, are the value of the binding, an empty octet string.
    const ByteVector expected = Bytes({
        0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c',
        0xA0, 0x19, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
        0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01, 0x01, 0x05, 0x00, 0x04, 0x00});
    EXPECT_EQ(datagram, expected);
}

TEST(GetRequestEncoding, PduOfSystemName)
{
    ByteVector datagram;
    ASSERT_TRUE(EncodeGetRequest("x", "1.3.6.1.2.1.1.5.0", datagram));
    EXPECT_EQ(Tail(datagram, 27), Bytes({0xA0, 0x19, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                                         0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06, 0x01, 0x02, 0x01,
                                         0x01, 0x05, 0x00, 0x04, 0x00}));
}

TEST(GetRequestEncoding, EnterpriseArcTakesThreeBytes)
{
    ByteVector datagram;
    ASSERT_TRUE(EncodeGetRequest("public", "1.3.6.1.4.1.17095.4.1.3.1.0", datagram));
    // 17095 is 1 * 16384 + 5 * 128 + 71, which gives 81 85 47: the high bit is set on all but the
    // last byte of an arc.
    const ByteVector name = Bytes({0x06, 0x0D, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0x85, 0x47, 0x04, 0x01, 0x03,
                                   0x01, 0x00});
    // The two extra bytes are the empty value that follows the name.
    const ByteVector binding = Tail(datagram, name.size() + 2);
    EXPECT_EQ(ByteVector(binding.begin(), binding.end() - 2), name);
    EXPECT_EQ(Tail(datagram, 2), Bytes({0x04, 0x00}));
}

TEST(GetRequestEncoding, LongCommunityGetsLongFormLengths)
{
    const std::string community(200, 'c');
    ByteVector datagram;
    ASSERT_TRUE(EncodeGetRequest(community, "1.3.6.1.2.1.1.5.0", datagram));
    // 3 (version) + 3 + 200 (community) + 27 (PDU) = 233 = 0xE9
    ASSERT_EQ(datagram.size(), 3u + 233u);
    // The message header now takes three bytes, so the community's tag is at 6, its length 81 C8
    // at 7 and 8, and its 200 letters run from 9 to 208.
    EXPECT_EQ(ByteVector(datagram.begin(), datagram.begin() + 8), Bytes({0x30, 0x81, 0xE9, 0x02, 0x01, 0x00, 0x04, 0x81}));
    EXPECT_EQ(datagram[8], 0xC8);
    EXPECT_EQ(std::string(datagram.begin() + 9, datagram.begin() + 209), community);
    EXPECT_EQ(datagram[209], 0xA0);
}

TEST(GetRequestEncoding, CommunityBytesGoOutUnchanged)
{
    // The explicit size is needed, as a string built from the bare literal would end at the zero
    // byte.
    const std::string community("k\xF6z\0s", 5);   // Windows-1250 and a zero byte
    ByteVector datagram;
    ASSERT_TRUE(EncodeGetRequest(community, "1.3.6.1.2.1.1.5.0", datagram));
    EXPECT_EQ(ByteVector(datagram.begin() + 5, datagram.begin() + 12), Bytes({0x04, 0x05, 'k', 0xF6, 'z', 0x00, 's'}));
}

TEST(GetRequestEncoding, LengthsCrossingFormBoundaries)
{
    // For 95 letters the content is 3 + 97 + 27 = 127, for 96 it is 128. The community's own
    // length stays in one byte in both, so only the outer header changes form. For 300 letters
    // both lengths take two bytes: 3 + 304 + 27 = 334 = 0x14E.
    struct Row {
        std::size_t communitySize;
        ByteVector header;   // message tag and length
        std::size_t total;
    };
    // message content = 3 (version) + community element + 27 (PDU)
    const Row rows[] = {
        {95, Bytes({0x30, 0x7F}), 2 + 127},                 // last one-byte length
        {96, Bytes({0x30, 0x81, 0x80}), 3 + 128},           // first long form
        {300, Bytes({0x30, 0x82, 0x01, 0x4E}), 4 + 334},    // community 04 82 01 2C
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.communitySize);
        ByteVector datagram;
        ASSERT_TRUE(EncodeGetRequest(std::string(row.communitySize, 'a'), "1.3.6.1.2.1.1.5.0", datagram));
        EXPECT_EQ(datagram.size(), row.total);
        EXPECT_EQ(ByteVector(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(row.header.size())),
                  row.header);
    }
}

TEST(OidEncoding, ArcsInBase128)
{
    struct Row {
        const char* text;
        ByteVector content;
    };
    // The first two arcs share one number, 40 * first + second: 1.3 gives 43 = 0x2B. Under 2 it
    // can pass 127, so 2.100 gives 180 and takes two bytes, 81 34. Leading zeros are accepted, and
    // the largest 32-bit arc takes five bytes.
    const Row rows[] = {
        {"1.3", Bytes({0x2B})},
        {"0.0", Bytes({0x00})},
        {"2.5.4", Bytes({0x55, 0x04})},
        {"1.3.127.128", Bytes({0x2B, 0x7F, 0x81, 0x00})},
        {"1.3.16383.16384", Bytes({0x2B, 0xFF, 0x7F, 0x81, 0x80, 0x00})},
        {"1.3.4294967295", Bytes({0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"2.100.3", Bytes({0x81, 0x34, 0x03})},
        {"1.3.007", Bytes({0x2B, 0x07})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ByteVector content;
        ASSERT_TRUE(EncodeOidContent(row.text, content));
        EXPECT_EQ(content, row.content);
    }
}

TEST(OidEncoding, TextThatNamesNoIdentifierIsRefused)
{
    // Refused are fewer than two arcs, empty arcs, anything but digits, a first arc above 2 and
    // arcs beyond 32 bits. 1.40 is refused because it would give 80, the same number as 2.0.
    const char* const rows[] = {
        "",
        ".",
        "1",
        "1.3.",
        ".1.3",
        "1..3",
        "1.3.6.a",
        "1.3.-6",
        "1.3.+6",
        "1.3. 6",
        "1.3.6 ",
        "3.1",
        "1.40",
        "1.3.4294967296",
        "1.3.99999999999999999999",
        "iso.3.6",
    };
    for (const char* text : rows) {
        SCOPED_TRACE(text);
        ByteVector content;
        EXPECT_FALSE(EncodeOidContent(text, content));
        ByteVector datagram;
        EXPECT_FALSE(EncodeGetRequest("public", text, datagram));
    }
}

TEST(OidEncoding, ArcCountIsCapped)
{
    std::string text = "1.3";
    // The text starts with two arcs, so the count begins at 2 and ends with exactly MaxOidArcs,
    // the longest accepted identifier.
    for (std::size_t i = 2; i < MaxOidArcs; ++i)
        text += ".1";
    ByteVector content;
    EXPECT_TRUE(EncodeOidContent(text, content));
    EXPECT_FALSE(EncodeOidContent(text + ".1", content));
}
