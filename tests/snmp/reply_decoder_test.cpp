/*
 * Feeds hand-built and captured datagrams to DecodeReply and checks the bindings, the error-status
 * or the error that comes back. Most tests are tables: Response, Binding, Tlv and Hex put the
 * bytes together, and CheckRows decodes each row and compares it. The accepted forms come first,
 * then the malformed ones, the cap on identifier arcs, the offset a failure reports, every
 * shortened form of a valid message, and replies stored as files. Nothing here uses a socket, and
 * no state passes from one test to the next.
 */
#include "snmp/snmp_message.h"
#include "tests/snmp/ber_test_bytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <optional>
#include <vector>

namespace {

// The defaults keep rows short: a row that must fail needs only its name, bytes and error, and one
// that must decode adds the values in the order of the bindings.
struct DecodeRow {
    const char* name;
    ByteVector datagram;
    DecodeError error = DecodeError::None;
    std::vector<std::string> values = {};
    std::int64_t errorStatus = 0;
};

void CheckRows(const std::vector<DecodeRow>& rows)
{
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        SnmpReply reply;
        const DecodeStatus status = DecodeReply(row.datagram, reply);
        // The names are compared and not the enumerators, so a failing row prints which error came
        // and which was wanted.
        EXPECT_EQ(DecodeErrorName(status.error), std::string(DecodeErrorName(row.error)));
        // After an expected error the content of reply is not examined; these tests promise
        // nothing about it.
        if (row.error != DecodeError::None)
            continue;
        // Collected first and compared as a whole, so a binding that is missing, added or out of
        // order fails as surely as a wrong value.
        std::vector<std::string> values;
        for (const SnmpBinding& binding : reply.bindings)
            values.push_back(binding.value);
        EXPECT_EQ(values, row.values);
        EXPECT_EQ(reply.errorStatus, row.errorStatus);
    }
}

// An integer element with the value 0. It fills the places of the version and of the three
// integers before the binding list, and it serves as the wrong type where a string belongs.
const ByteVector Zero = Hex("02 01 00");
const ByteVector EmptyList = Hex("30 00");

// A binding under the default name whose value is given as a complete element in hex: tag, length
// and content. Wrong lengths can thus be written out, which Tlv would not allow.
ByteVector Value(std::string_view hex)
{
    return Binding(Hex(hex));
}

} // namespace

TEST(ReplyDecoding, ValuesRenderedByType)
{
    // Lengths above 127 need the long form, and 300 does not fit one length byte either: it is
    // written 82 01 2C, with 1 * 256 + 44 = 300.
    const std::string longText(300, 'x');
    // Integers are signed: FF 7F is 65407 - 65536 = -129. Counters and gauges are unsigned and may
    // carry a zero byte in front, so 00 and eight times FF is the largest 64-bit number.
    // Identifier arcs hold seven bits a byte: 88 37 is 8 * 128 + 55 = 1079, and 1079 - 80 gives
    // 2.999. Texts with a zero byte are built with an explicit length, as the literal would
    // otherwise end there. Types that are not rendered give an empty value, not an error.
    CheckRows({
        {"integer 235", Response({Value("02 02 00 EB")}), DecodeError::None, {"235"}},
        {"integer 240", Response({Value("02 02 00 F0")}), DecodeError::None, {"240"}},
        {"integer -52", Response({Value("02 01 CC")}), DecodeError::None, {"-52"}},
        {"integer 0", Response({Value("02 01 00")}), DecodeError::None, {"0"}},
        {"integer -1 not minimal", Response({Value("02 02 FF FF")}), DecodeError::None, {"-1"}},
        {"integer -129", Response({Value("02 02 FF 7F")}), DecodeError::None, {"-129"}},
        {"integer largest of 8 bytes", Response({Value("02 08 7F FF FF FF FF FF FF FF")}), DecodeError::None,
         {"9223372036854775807"}},
        {"integer smallest of 8 bytes", Response({Value("02 08 80 00 00 00 00 00 00 00")}), DecodeError::None,
         {"-9223372036854775808"}},
        {"octet string", Response({Binding(Tlv(0x04, Str("abc")))}), DecodeError::None, {"abc"}},
        {"octet string bytes unchanged", Response({Value("04 04 32 33 00 F6")}), DecodeError::None,
         {std::string("23\0\xF6", 4)}},
        {"octet string long form", Response({Binding(Tlv(0x04, Str(longText)))}), DecodeError::None, {longText}},
        {"empty octet string", Response({Value("04 00")}), DecodeError::None, {""}},
        {"opaque", Response({Value("44 03 61 00 62")}), DecodeError::None, {std::string("a\0b", 3)}},
        {"object identifier", Response({Value("06 08 2B 06 01 04 01 81 85 47")}), DecodeError::None,
         {"1.3.6.1.4.1.17095"}},
        {"object identifier arc of 32 bits", Response({Value("06 06 2B 8F FF FF FF 7F")}), DecodeError::None,
         {"1.3.4294967295"}},
        {"object identifier first byte split", Response({Value("06 02 55 04")}), DecodeError::None, {"2.5.4"}},
        // The first subidentifier is 40 * X + Y, and only X = 2 lets Y reach
        // 40: 120 was once read as 3.0.
        {"first subidentifier 0", Response({Value("06 01 00")}), DecodeError::None, {"0.0"}},
        {"first subidentifier 43", Response({Value("06 01 2B")}), DecodeError::None, {"1.3"}},
        {"first subidentifier 79", Response({Value("06 01 4F")}), DecodeError::None, {"1.39"}},
        {"first subidentifier 80", Response({Value("06 01 50")}), DecodeError::None, {"2.0"}},
        {"first subidentifier 120", Response({Value("06 01 78")}), DecodeError::None, {"2.40"}},
        {"first subidentifier of two bytes", Response({Value("06 03 88 37 03")}), DecodeError::None, {"2.999.3"}},
        {"first subidentifier of 32 bits", Response({Value("06 05 8F FF FF FF 7F")}), DecodeError::None,
         {"2.4294967215"}},
        {"ip address", Response({Value("40 04 C0 A8 01 0A")}), DecodeError::None, {"192.168.1.10"}},
        {"counter with leading zero", Response({Value("41 05 00 FF FF FF FF")}), DecodeError::None,
         {"4294967295"}},
        {"gauge read unsigned", Response({Value("42 04 FF FF FF FE")}), DecodeError::None, {"4294967294"}},
        {"timeticks", Response({Value("43 02 01 00")}), DecodeError::None, {"256"}},
        {"counter of 64 bits", Response({Value("41 09 00 FF FF FF FF FF FF FF FF")}), DecodeError::None,
         {"18446744073709551615"}},
        {"null", Response({Value("05 00")}), DecodeError::None, {""}},
        {"counter64 shows nothing", Response({Value("46 01 05")}), DecodeError::None, {""}},
        {"noSuchObject shows nothing", Response({Value("80 00")}), DecodeError::None, {""}},
        {"constructed value shows nothing", Response({Value("30 03 02 01 05")}), DecodeError::None, {""}},
        {"two bindings", Response({Value("04 05 66 69 72 73 74"), Value("04 06 73 65 63 6F 6E 64")}),
         DecodeError::None, {"first", "second"}},
        {"no bindings", Response({}), DecodeError::None, {}},
        {"error-status 2 keeps its value", Response({Value("02 01 07")}, 2), DecodeError::None, {"7"}, 2},
    });
}

TEST(ReplyDecoding, EnvelopeVariantsAccepted)
{
    // The decoder is lenient where devices may differ. A length may take more bytes than it needs:
    // 81 15 is 21, which one byte could say, and 84 00 00 00 12 is 18 in four bytes, the most that
    // is accepted. The tags A0 and A4 pass as well as A2; the test of malformed replies has A5
    // refused.
    CheckRows({
        {"get-request tag", Response({Value("02 01 01")}, 0, 0xA0), DecodeError::None, {"1"}},
        {"trap tag", Response({Value("02 01 01")}, 0, 0xA4), DecodeError::None, {"1"}},
        {"non-minimal long-form lengths",
         Hex("30 81 1F 02 01 00 04 81 01 70 A2 81 15 02 01 00 02 01 00 02 01 00 30 81 09 30 81 06 06 01 2B 02 01 09"),
         DecodeError::None, {"9"}},
        {"four length bytes", Hex("30 84 00 00 00 12 02 01 00 04 00 A2 0B 02 01 00 02 01 00 02 01 00 30 00"),
         DecodeError::None, {}},
        {"empty community", Response({Value("02 01 01")}, 0, 0xA2, {}), DecodeError::None, {"1"}},
    });
}

TEST(ReplyDecoding, MalformedRepliesRejected)
{
    // Two thousand sequences, one inside the other, with an empty one at the core. The decoder
    // expects an identifier or an integer at the second level, so it has to stop there with a
    // wrong tag and must not follow the nesting down.
    ByteVector deep;
    for (int i = 0; i < 2000; ++i)
        deep = Tlv(0x30, deep);
    // Several rows are the near neighbours of accepted ones, so that each limit is held from both
    // sides. Five length bytes are refused even though they spell a correct 3. Nine bytes of
    // integer are too many even with a zero in front, while a counter of nine bytes is refused
    // only when the first is not zero. An arc of 90 80 80 80 00 is 16 * 2^28 = 2^32, one more than
    // the largest accepted. An identifier whose last byte has its high bit set, such as 2B 81, is
    // unfinished.
    CheckRows({
        {"empty datagram", {}, DecodeError::OutOfData},
        {"not a sequence", Hex("31 03 02 01 00"), DecodeError::UnexpectedTag},
        {"pdu tag out of range", Response({Value("02 01 01")}, 0, 0xA5), DecodeError::UnexpectedTag},
        {"pdu is a sequence", Response({Value("02 01 01")}, 0, 0x30), DecodeError::UnexpectedTag},
        {"high tag number in a value", Response({Value("5F 20 01 00")}), DecodeError::HighTagNumber},
        {"indefinite length", Hex("30 80 02 01 00 00 00"), DecodeError::IndefiniteLength},
        {"five length bytes", Hex("30 85 00 00 00 00 03 02 01 00"), DecodeError::LengthTooLong},
        {"length past the end", Hex("30 10 02 01 00"), DecodeError::OutOfData},
        {"huge length", Hex("30 84 FF FF FF FF 02 01 00"), DecodeError::OutOfData},
        {"length bytes past the end", Hex("30 82 01"), DecodeError::OutOfData},
        {"value longer than its binding", Response({Binding(Hex("04 03 61"), Hex("06 01 2B")) }),
         DecodeError::OutOfData},
        {"binding without value", Response({Tlv(0x30, Hex("06 01 2B"))}), DecodeError::OutOfData},
        {"byte left in a binding", Response({Binding(Hex("02 01 01 00"))}), DecodeError::TrailingData},
        {"byte after the message", Cat({Response({Value("02 01 01")}), Hex("00")}), DecodeError::TrailingData},
        {"element after the binding list",
         Tlv(0x30, Cat({Zero, Hex("04 00"), Tlv(0xA2, Cat({Zero, Zero, Zero, EmptyList, Hex("05 00")}))})),
         DecodeError::TrailingData},
        {"element after the pdu",
         Tlv(0x30, Cat({Zero, Hex("04 00"), Tlv(0xA2, Cat({Zero, Zero, Zero, EmptyList})), Hex("05 00")})),
         DecodeError::TrailingData},
        {"version not an integer",
         Tlv(0x30, Cat({Hex("04 01 00"), Hex("04 00"), Tlv(0xA2, Cat({Zero, Zero, Zero, EmptyList}))})),
         DecodeError::UnexpectedTag},
        {"community not a string", Tlv(0x30, Cat({Zero, Zero, Tlv(0xA2, Cat({Zero, Zero, Zero, EmptyList}))})),
         DecodeError::UnexpectedTag},
        {"error-status missing", Tlv(0x30, Cat({Zero, Hex("04 00"), Tlv(0xA2, Cat({Zero, EmptyList}))})),
         DecodeError::UnexpectedTag},
        {"error-status empty",
         Tlv(0x30, Cat({Zero, Hex("04 00"), Tlv(0xA2, Cat({Zero, Hex("02 00"), Zero, EmptyList}))})),
         DecodeError::BadInteger},
        {"binding name not an identifier", Response({Binding(Hex("02 01 01"), Hex("04 01 2B"))}),
         DecodeError::UnexpectedTag},
        {"binding list member not a sequence", Response({Hex("02 01 01")}), DecodeError::UnexpectedTag},
        {"integer of nine bytes", Response({Value("02 09 00 7F FF FF FF FF FF FF FF")}), DecodeError::BadInteger},
        {"integer without content", Response({Value("02 00")}), DecodeError::BadInteger},
        {"counter beyond 64 bits", Response({Value("41 09 01 00 00 00 00 00 00 00 00")}), DecodeError::BadInteger},
        {"timeticks without content", Response({Value("43 00")}), DecodeError::BadInteger},
        {"identifier without content", Response({Value("06 00")}), DecodeError::BadOid},
        {"identifier with unfinished arc", Response({Value("06 02 2B 81")}), DecodeError::BadOid},
        {"identifier arc over 32 bits", Response({Value("06 06 2B 90 80 80 80 00")}), DecodeError::BadOid},
        {"identifier first subidentifier unfinished", Response({Value("06 01 88")}), DecodeError::BadOid},
        {"identifier first subidentifier over 32 bits", Response({Value("06 05 90 80 80 80 00")}), DecodeError::BadOid},
        {"binding name unfinished", Response({Binding(Hex("05 00"), Hex("06 02 2B 86"))}), DecodeError::BadOid},
        {"absurd nesting as binding list", Response({deep}), DecodeError::UnexpectedTag},
        {"absurd nesting as message", deep, DecodeError::UnexpectedTag},
    });
}

TEST(ReplyDecoding, IdentifierArcCountIsCapped)
{
    // The first subidentifier stands for two arcs, whatever its length.
    for (const char* first : {"2B", "88 37"}) {
        SCOPED_TRACE(first);
        ByteVector content = Hex(first);
        // Counting starts at 2 for the arcs already in the first subidentifier, and every 01 adds
        // one. The content then has exactly MaxOidArcs arcs and must still decode; the single byte
        // added after that goes over the cap.
        for (std::size_t arcs = 2; arcs < MaxOidArcs; ++arcs)
            content.push_back(0x01);
        SnmpReply reply;
        ASSERT_TRUE(DecodeReply(Response({Binding(Tlv(0x06, content))}), reply).ok());
        content.push_back(0x01);
        EXPECT_EQ(DecodeReply(Response({Binding(Tlv(0x06, content))}), reply).error, DecodeError::BadOid);
    }
}

TEST(ReplyDecoding, FailureNamesTheOffset)
{
    struct Row {
        const char* name;
        ByteVector datagram;
        std::size_t offset;
    };
    // The offset counts from the start of the datagram and names the byte that is wrong: the tag,
    // the length byte or the first byte left over. For the community it is 5, two bytes of outer
    // header and three of version. In the last row the binding list starts at 18, its binding at
    // 20, the name at 22 and the null value at 25, so the extra FF is at 27.
    const Row rows[] = {
        {"wrong outer tag", Hex("31 00"), 0},
        {"indefinite length at its length byte", Hex("30 80 00 00"), 1},
        {"community tag", Tlv(0x30, Cat({Zero, Zero, Tlv(0xA2, Cat({Zero, Zero, Zero, EmptyList}))})), 5},
        {"byte left after the value",
         Tlv(0x30, Cat({Zero, Hex("04 00"),
                        Tlv(0xA2, Cat({Zero, Zero, Zero, Tlv(0x30, Hex("30 06 06 01 2B 05 00 FF"))}))})),
         27},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SnmpReply reply;
        const DecodeStatus status = DecodeReply(row.datagram, reply);
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(status.offset, row.offset);
    }
}

TEST(ReplyDecoding, EveryPrefixRunsOutOfData)
{
    // The community of 130 bytes and the text of 150 both need long-form lengths, so the cuts also
    // fall between the bytes of a length, not only inside contents or between elements.
    const ByteVector full = Response({Value("06 08 2B 06 01 04 01 81 85 47"), Binding(Tlv(0x04, Str(std::string(150, 'v'))))},
                                     0, 0xA2, Str(std::string(130, 'c')));
    SnmpReply reply;
    // The whole message has to decode first; otherwise the failures of its prefixes would prove
    // nothing.
    ASSERT_TRUE(DecodeReply(full, reply).ok());
    // Starts with no bytes at all and stops one short of the whole. The outer length always
    // promises more than a prefix holds, so no other error may come first.
    for (std::size_t size = 0; size < full.size(); ++size) {
        SCOPED_TRACE(size);
        // A buffer of exactly this size, so a read past it is an overflow
        // the address sanitizer reports.
        auto prefix = std::make_unique<std::uint8_t[]>(size);
        std::copy_n(full.begin(), size, prefix.get());
        const DecodeStatus status = DecodeReply(std::span<const std::uint8_t>(prefix.get(), size), reply);
        EXPECT_EQ(status.error, DecodeError::OutOfData);
        // Equal to size is allowed: the missing byte is the one just past the end.
        EXPECT_LE(status.offset, size);
    }
}

TEST(ReplyDecoding, RepliesCapturedFromTheSimulator)
{
    struct Row {
        const char* file;
        // With nullptr the message must still decode with one binding and the right error-status;
        // just the text is left unchecked.
        const char* value;   // nullptr: a value that changes between captures
        std::int64_t errorStatus = 0;
    };
    const Row rows[] = {
        {"counter.ber", "4294967295"},
        {"d4-new-sensor-name.ber", "Hidegfolyos\xC3\xB3"},
        {"d4-new-sensor.ber", nullptr},
        {"d4-new-sysdescr.ber", "Dravon5 thermometer <Dravon5-4> fw 2.1"},
        {"gauge.ber", "42"},
        {"integer-235.ber", "235"},
        {"integer-negative.ber", "-52"},
        {"integer-zero.ber", "0"},
        {"ipaddress.ber", "192.168.1.10"},
        {"nosuchname.ber", "", 2},
        {"null.ber", ""},
        {"string-abc.ber", "abc"},
        {"string-empty.ber", ""},
        {"sysname-utf8.ber", "Pr\xC3\xB3" "ba terem"},
        {"sysobjectid.ber", "1.3.6.1.4.1.17095.4"},
        {"timeticks.ber", "123456"},
    };
    // The test reads the files from the source tree, so renaming, removing or recapturing one
    // there can fail a row here.
    const QDir corpus(QStringLiteral(DRAVON_SOURCE_DIR "/fuzz/corpus"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        QFile in(corpus.filePath(QString::fromLatin1(row.file)));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        // DecodeReply gets a view of these bytes without a copy, so the array has to live until
        // the call is done.
        const QByteArray bytes = in.readAll();
        SnmpReply reply;
        ASSERT_TRUE(DecodeReply(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                          static_cast<std::size_t>(bytes.size())), reply).ok());
        EXPECT_EQ(reply.pduType, GetResponseTag);
        EXPECT_EQ(reply.errorStatus, row.errorStatus);
        // Fatal, because the next check reads bindings[0], which must not be touched in an empty
        // list.
        ASSERT_EQ(reply.bindings.size(), 1u);
        if (row.value) {
            EXPECT_EQ(reply.bindings[0].value, row.value);
        }
    }
}
