/*
 * Builds SNMP GetRequest datagrams and turns received ones back into text. Encoding computes the
 * nested lengths from the inside out and then writes front to back, so no header has to be patched
 * afterwards. Decoding walks the same nesting with one BerReader per level: the outer sequence,
 * the PDU, the binding list and the single bindings. The first status that is not ok ends the walk
 * and is returned to the caller. RenderValue chooses the text form from the tag alone.
 */
#include "snmp/snmp_message.h"

bool EncodeGetRequest(std::string_view community, std::string_view oid, ByteVector& datagram)
{
    ByteVector name;
    return EncodeGetRequest(community, oid, datagram, name);
}

bool EncodeGetRequest(std::string_view community, std::string_view oid, ByteVector& datagram, ByteVector& name)
{
    name.clear();
    // The name is encoded before datagram is touched, since the sizes below depend on its length.
    // When this fails, datagram still holds what it held before.
    if (!EncodeOidContent(oid, name))
        return false;

    constexpr std::size_t zeroInteger = 3;   // 02 01 00
    constexpr std::size_t emptyValue = 2;    // 04 00
    // Each size counts the content of one level, and BerElementSize adds that level's header. With
    // an 8-byte name and a 6-byte community, binding is 10 + 2 = 12, bindingList 14, pdu 9 + 16 =
    // 25 and message 3 + 8 + 27 = 38, so the datagram takes 40 bytes. A field added below must be
    // counted here too, or the written lengths no longer match the bytes.
    const std::size_t binding = BerElementSize(name.size()) + emptyValue;
    const std::size_t bindingList = BerElementSize(binding);
    const std::size_t pdu = 3 * zeroInteger + BerElementSize(bindingList);
    const std::size_t message = zeroInteger + BerElementSize(community.size()) + BerElementSize(pdu);

    const auto appendZero = [&datagram] { datagram.insert(datagram.end(), {BerTag::Integer, 0x01, 0x00}); };

    datagram.clear();
    datagram.reserve(BerElementSize(message));
    AppendBerHeader(datagram, BerTag::Sequence, message);
    appendZero();   // version 1
    AppendBerHeader(datagram, BerTag::OctetString, community.size());
    datagram.insert(datagram.end(), community.begin(), community.end());
    AppendBerHeader(datagram, GetRequestTag, pdu);
    appendZero();   // request-id
    appendZero();   // error-status
    appendZero();   // error-index
    AppendBerHeader(datagram, BerTag::Sequence, bindingList);
    AppendBerHeader(datagram, BerTag::Sequence, binding);
    AppendBerHeader(datagram, BerTag::ObjectIdentifier, name.size());
    datagram.insert(datagram.end(), name.begin(), name.end());
    datagram.insert(datagram.end(), {BerTag::OctetString, 0x00});
    return true;
}

DecodeStatus RenderValue(const BerElement& value, std::string& text)
{
    // Cleared first, so a failed read of a number or an unhandled tag does not leave the text of
    // an earlier value behind.
    text.clear();
    switch (value.tag) {
    case BerTag::Integer: {
        std::int64_t number = 0;
        if (auto status = ReadSigned(value, number); !status.ok())
            return status;
        text = std::to_string(number);
        return {};
    }
    case BerTag::OctetString:
    case BerTag::Opaque:
        // The bytes are taken over unchanged, so the text may hold zero bytes and is not converted
        // from any character set.
        text.assign(value.content.begin(), value.content.end());
        return {};
    case BerTag::ObjectIdentifier:
        return ReadOidText(value, text);
    case BerTag::IpAddress:
        for (std::size_t i = 0; i < value.content.size(); ++i) {
            if (i > 0)
                text += '.';
            text += std::to_string(value.content[i]);
        }
        return {};
    case BerTag::Counter:
    case BerTag::Gauge:
    case BerTag::TimeTicks: {
        // These types are read as unsigned, unlike Integer, so large counters do not come out
        // negative.
        std::uint64_t number = 0;
        if (auto status = ReadUnsigned(value, number); !status.ok())
            return status;
        text = std::to_string(number);
        return {};
    }
    // An unknown tag, like Null, is no error. The text stays empty, and one such binding does not
    // make the whole reply fail.
    default:
        return {};
    }
}

namespace {

DecodeStatus DecodeBinding(BerReader& list, SnmpBinding& binding)
{
    BerElement element;
    if (auto status = list.expect(BerTag::Sequence, element); !status.ok())
        return status;
    BerReader fields(element.content);
    if (auto status = list.enter(element, fields); !status.ok())
        return status;

    BerElement name;
    if (auto status = fields.expect(BerTag::ObjectIdentifier, name); !status.ok())
        return status;
    if (auto status = ReadOidText(name, binding.name); !status.ok())
        return status;

    BerElement value;
    if (auto status = fields.read(value); !status.ok())
        return status;
    // Kept beside the text, because the text alone cannot tell an empty string from a type that
    // RenderValue does not show.
    binding.type = value.tag;
    if (auto status = RenderValue(value, binding.value); !status.ok())
        return status;
    return fields.finish();
}

DecodeStatus ReadInteger(BerReader& reader, std::int64_t& value)
{
    BerElement element;
    if (auto status = reader.expect(BerTag::Integer, element); !status.ok())
        return status;
    return ReadSigned(element, value);
}

} // namespace

// The version is read only to step past it, and nothing after the community is looked at. The
// result is a view that owns nothing, so the datagram's buffer must stay in place while it is
// used. On false, community is left as it was.
bool ReadCommunity(std::span<const std::uint8_t> datagram, std::span<const std::uint8_t>& community)
{
    BerReader top(datagram);
    BerElement element;
    if (!top.expect(BerTag::Sequence, element).ok())
        return false;
    BerReader message(element.content);
    if (!top.enter(element, message).ok())
        return false;
    std::int64_t version = 0;
    BerElement text;
    if (!ReadInteger(message, version).ok() || !message.expect(BerTag::OctetString, text).ok())
        return false;
    community = text.content;
    return true;
}

DecodeStatus DecodeReply(std::span<const std::uint8_t> datagram, SnmpReply& reply)
{
    // Starts from an empty reply, so nothing of an earlier one remains. After a failure the reply
    // can still hold the fields and bindings decoded up to that point, so the status has to be
    // checked before it is used.
    reply = SnmpReply{};
    BerReader top(datagram);
    BerElement element;
    if (auto status = top.expect(BerTag::Sequence, element); !status.ok())
        return status;
    if (auto status = top.finish(); !status.ok())
        return status;
    BerReader message(element.content);
    if (auto status = top.enter(element, message); !status.ok())
        return status;

    std::int64_t version = 0;
    if (auto status = ReadInteger(message, version); !status.ok())
        return status;
    BerElement community;
    if (auto status = message.expect(BerTag::OctetString, community); !status.ok())
        return status;

    BerElement pdu;
    if (auto status = message.read(pdu); !status.ok())
        return status;
    // Read with read() rather than expect(), because a range of tags is accepted here: 0xA2
    // passes, while 0xA5 or 0x30 is reported with its offset.
    if (pdu.tag < 0xA0 || pdu.tag > 0xA4)
        return {DecodeError::UnexpectedTag, pdu.offset};
    if (auto status = message.finish(); !status.ok())
        return status;
    BerReader fields(pdu.content);
    if (auto status = message.enter(pdu, fields); !status.ok())
        return status;
    reply.pduType = pdu.tag;

    std::int64_t requestId = 0;
    if (auto status = ReadInteger(fields, requestId); !status.ok())
        return status;
    // A nonzero error status is not a decoding failure; it is handed on in the reply for the
    // caller to judge.
    if (auto status = ReadInteger(fields, reply.errorStatus); !status.ok())
        return status;
    if (auto status = ReadInteger(fields, reply.errorIndex); !status.ok())
        return status;

    BerElement bindingList;
    if (auto status = fields.expect(BerTag::Sequence, bindingList); !status.ok())
        return status;
    if (auto status = fields.finish(); !status.ok())
        return status;
    BerReader list(bindingList.content);
    if (auto status = fields.enter(bindingList, list); !status.ok())
        return status;
    // An empty list is valid and gives no bindings. A binding is added only once it has been
    // decoded whole, so a failure in the third leaves the first two in the reply.
    while (!list.atEnd()) {
        SnmpBinding binding;
        if (auto status = DecodeBinding(list, binding); !status.ok())
            return status;
        reply.bindings.push_back(std::move(binding));
    }
    return {};
}
