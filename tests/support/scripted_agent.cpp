/*
 * Plays an SNMP device from one thread per agent: run receives and records each datagram, and
 * answer decodes it, picks the fault and value for its identifier and sends the reply. The tests
 * change those tables from their own threads under the same mutex, while the waits, counters and
 * stop flag are atomics. The free functions build BER values and gather them into the table an
 * agent starts with.
 */
#include "tests/support/scripted_agent.h"

#include "snmp/snmp_message.h"
#include "tests/snmp/ber_test_bytes.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <span>
#include <stdexcept>

namespace {

// Starts like a message, then claims more than it holds.
const ByteVector GarbageDatagram = Cat({Hex("30 05 02 01 00 04 7F"), Str("not an SNMP message")});

} // namespace

ByteVector OctetString(std::string_view text)
{
    return Tlv(BerTag::OctetString, Str(text));
}

ByteVector Integer(int value)
{
    // Two's complement in as few bytes as carry the sign.
    ByteVector content;
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    for (int i = 3; i >= 0; --i)
        content.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    // 128 starts as 00 00 00 80 and stops at 00 80, because 80 alone would read as -128; -1
    // shrinks to a single FF. The size check leaves one byte for 0.
    while (content.size() > 1
           && ((content[0] == 0x00 && !(content[1] & 0x80)) || (content[0] == 0xFF && (content[1] & 0x80))))
        content.erase(content.begin());
    return Tlv(BerTag::Integer, content);
}

ByteVector ObjectId(std::string_view dotted)
{
    ByteVector content;
    if (!EncodeOidContent(dotted, content))
        throw std::invalid_argument("object identifier");
    return Tlv(BerTag::ObjectIdentifier, content);
}

std::string NewValueOid(int sensor)
{
    return "1.3.6.1.4.1.43007.2.1.1.1.1." + std::to_string(sensor) + ".1.0";
}

std::string NewNameOid(int sensor)
{
    return "1.3.6.1.4.1.43007.2.1.1.2.1." + std::to_string(sensor) + ".0";
}

ScriptedAgent::Values NewThermometer(int sensors, const std::string& name, int base)
{
    ScriptedAgent::Values values{
        {SysNameOid, OctetString(name)},
        {SysDescrOid, OctetString("Dravon5 thermometer <Dravon5-" + std::to_string(sensors) + "> fw 2.1")},
        {SysObjectIdOid, ObjectId("1.3.6.1.4.1.43007.1." + std::to_string(sensors))},
    };
    for (int k = 1; k <= sensors; ++k) {
        values[NewValueOid(k)] = Integer(200 + 10 * k + base);
        values[NewNameOid(k)] = OctetString(name + " " + std::to_string(k));
    }
    return values;
}

ScriptedAgent::Values OldTwoSensor(const std::string& name, int base)
{
    ScriptedAgent::Values values{
        {SysNameOid, OctetString(name)},
        {SysDescrOid, OctetString("Dravon5 thermometer <Dravon5-2> fw 1.7")},
        {SysObjectIdOid, ObjectId("1.3.6.1.4.1.17095.1.2")},
    };
    // Only the identifier is shifted: sensor 1 sits at channel 2 yet reads 210 + base and is named
    // "<name> 1".
    for (int k = 1; k <= 2; ++k) {
        // The two-sensor model reads channels 2 and 3.
        values["1.3.6.1.4.1.17095.4.1.3." + std::to_string(k + 1) + ".0"] = Integer(200 + 10 * k + base);
        values["1.3.6.1.4.1.17095.4.1.4." + std::to_string(k + 1) + ".0"] = OctetString(name + " " + std::to_string(k));
    }
    return values;
}

ScriptedAgent::ScriptedAgent(Values values) : values_(std::move(values))
{
    socket_ = BindLoopbackUdp(port_);
    std::uint16_t otherPort = 0;
    otherSocket_ = BindLoopbackUdp(otherPort);
    // Started last, because run uses the socket and the tables at once.
    thread_ = std::thread([this] { run(); });
}

ScriptedAgent::ScriptedAgent(Values values, std::uint32_t address, std::uint16_t port)
    : port_(port), values_(std::move(values))
{
    // port_ goes in as the wanted port and comes back as the bound one, so port() is right even
    // when 0 was given.
    socket_ = BindUdpAt(address, port_);
    if (socket_ < 0)
        throw std::runtime_error("bind");
    std::uint16_t otherPort = 0;
    otherSocket_ = BindUdpAt(address, otherPort);
    thread_ = std::thread([this] { run(); });
}

ScriptedAgent::~ScriptedAgent()
{
    stop_ = true;
    // The thread must be gone before its sockets are closed. It sees the flag after its current
    // receive wait, or after the answer it is busy with, including any late or delay sleep.
    thread_.join();
    ::close(socket_);
    ::close(otherSocket_);
}

void ScriptedAgent::setFault(Fault fault, const std::string& oid)
{
    std::lock_guard lock(mutex_);
    if (oid.empty())
        allFault_ = fault;
    else
        faults_[oid] = fault;
}

void ScriptedAgent::setLateBy(int ms)
{
    lateByMs_ = ms;
}

void ScriptedAgent::setDelay(std::chrono::microseconds delay)
{
    delayUs_ = delay.count();
}

std::vector<ByteVector> ScriptedAgent::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void ScriptedAgent::silenceAfter(int requests)
{
    std::lock_guard lock(mutex_);
    // 0 silences the agent from the next request on; -1 means no limit.
    answersLeft_ = requests;
}

void ScriptedAgent::recover()
{
    // Clears faults and silence only: changed values, the delay, the late time and the recorded
    // requests stay.
    std::lock_guard lock(mutex_);
    faults_.clear();
    allFault_ = Fault::None;
    answersLeft_ = -1;
}

void ScriptedAgent::setValue(const std::string& oid, ByteVector value)
{
    std::lock_guard lock(mutex_);
    // An empty value makes the agent answer as if it did not know the identifier.
    values_[oid] = std::move(value);
}

void ScriptedAgent::run()
{
    while (!stop_) {
        Datagram request;
        if (!ReceiveDatagram(socket_, request))
            continue;
        // Counted before decoding, so datagrams that get no answer are included.
        ++requests_;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(request.bytes);
        }
        answer(request);
    }
}

void ScriptedAgent::answer(const Datagram& request)
{
    SnmpReply decoded;
    // A get request has the same layout as a reply, so the reply decoder reads it. Anything
    // unreadable or with other than one binding is dropped without using up an answer of
    // silenceAfter.
    if (!DecodeReply(std::span<const std::uint8_t>(request.bytes), decoded).ok() || decoded.bindings.size() != 1)
        return;
    const std::string& oid = decoded.bindings[0].name;

    Fault fault;
    ByteVector value;
    {
        // Fault and value are copied out under the lock, so the sleeps below do not block a test
        // that calls a setter.
        std::lock_guard lock(mutex_);
        const auto own = faults_.find(oid);
        fault = own != faults_.end() ? own->second : allFault_;
        // After silenceAfter(2) two requests bring the count to 0, and from the third on Silent
        // overrides even an identifier's own fault. A request that is silent by its own fault uses
        // up one of the two as well.
        if (answersLeft_ == 0)
            fault = Fault::Silent;
        else if (answersLeft_ > 0)
            --answersLeft_;
        if (const auto it = values_.find(oid); it != values_.end())
            value = it->second;
    }
    if (fault == Fault::Silent)
        return;

    // 05 00 is the BER null, sent with error status 2 (noSuchName) when there is no value.
    const ByteVector binding = Binding(value.empty() ? Hex("05 00") : value, ObjectId(oid));
    ByteVector reply = Response({binding}, value.empty() ? 2 : 0);
    int out = socket_;
    switch (fault) {
    case Fault::Garbage:
        reply = GarbageDatagram;
        break;
    case Fault::Truncated:
        // The outer length is left as it was, so the message claims three bytes more than arrive.
        reply.resize(reply.size() - 3);
        break;
    case Fault::OtherPort:
        out = otherSocket_;
        break;
    case Fault::Late:
        std::this_thread::sleep_for(std::chrono::milliseconds(lateByMs_));
        break;
    case Fault::None:
    case Fault::Silent:
        break;
    }
    if (const long long delay = delayUs_.load(); delay > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        // The client has not had this answer yet: a datagram already waiting
        // was sent while this request was still outstanding.
        pollfd entry{socket_, POLLIN, 0};
        // A timeout of 0 only looks, without waiting or taking the datagram. The count rises by
        // one per delayed answer, however many requests are queued, and stays at 0 when no delay
        // is set.
        if (fault == Fault::None && ::poll(&entry, 1, 0) > 0)
            ++overlapping_;
    }
    SendBack(out, reply, request);
}
