/*
 * Encodes SNMP requests and their replies into a table, then serves that table over loopback UDP
 * from one background thread. Lookup is by the exact request bytes; a request that misses is
 * parsed, and if its community and identifier are known, the stored reply is rebuilt with the
 * caller's request-id. The table has to be complete before the agent is built, because the agent
 * keeps it const and its thread reads it without a lock; the delay, counters and stop flag are
 * atomics. Bare socket clients, a working folder writer and a signal flag complete the benchmark's
 * surroundings. Failed set-up prints to stderr and exits with 1.
 */
#include "bench/bench_agent.h"

#include <csignal>

#include "polling/device_identification.h"
#include "polling/device_models.h"
#include "snmp/snmp_message.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

const QByteArray SixSensorDescription = "Dravon5 networked thermometer <Dravon5-6> firmware 3.2";
const QByteArray NewGenerationObjectId = "1.3.6.1.4.1.43007.1.6";

// Wraps content that is already encoded in its tag and length. The length is taken from the
// finished content, so nested structures are built from the inside out.
ByteVector Element(std::uint8_t tag, const ByteVector& content)
{
    ByteVector out;
    AppendBerHeader(out, tag, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

ByteVector Bytes(const QByteArray& text)
{
    return ByteVector(text.begin(), text.end());
}

ByteVector Concat(std::initializer_list<ByteVector> parts)
{
    ByteVector out;
    for (const ByteVector& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// For 200 the first byte is 0xC8, whose top bit would read as negative, so the loop goes round
// once more and the content becomes 00 C8. For -1 the single byte FF is enough.
ByteVector IntegerValue(int value)
{
    // Two's complement in the fewest bytes that keep the sign.
    ByteVector content;
    long rest = value;
    // The body runs before the test so that 0 still gets one content byte. The shift keeps the
    // sign, so a negative value settles at -1 and a positive one at 0.
    do {
        content.insert(content.begin(), static_cast<std::uint8_t>(rest & 0xFF));
        rest >>= 8;
    } while (!((rest == 0 && !(content.front() & 0x80)) || (rest == -1 && (content.front() & 0x80))));
    return Element(BerTag::Integer, content);
}

ByteVector OidValue(const QByteArray& dotted)
{
    ByteVector content;
    if (!EncodeOidContent(dotted.toStdString(), content)) {
        std::fprintf(stderr, "cannot encode %s\n", dotted.constData());
        std::exit(1);
    }
    return Element(BerTag::ObjectIdentifier, content);
}

// Both the table's keys and the requests handed to the clients come from here, which is what makes
// them match byte for byte.
ByteVector Request(const QByteArray& community, const QByteArray& oid)
{
    ByteVector request;
    if (!EncodeGetRequest(community.toStdString(), oid.toStdString(), request)) {
        std::fprintf(stderr, "cannot encode a request for %s\n", oid.constData());
        std::exit(1);
    }
    return request;
}

// The one zero element serves four times: as the message's version (SNMPv1) and as the PDU's
// request-id, error-status and error-index. AnswerNumbered later replaces the request-id for
// clients that number their requests.
ByteVector Response(const QByteArray& community, const QByteArray& oid, const ByteVector& value)
{
    const ByteVector zero = IntegerValue(0);
    const ByteVector binding = Element(BerTag::Sequence, Concat({OidValue(oid), value}));
    const ByteVector pdu = Element(GetResponseTag, Concat({zero, zero, zero, Element(BerTag::Sequence, binding)}));
    return Element(BerTag::Sequence, Concat({zero, Element(BerTag::OctetString, Bytes(community)), pdu}));
}

} // namespace

// The string is only a container for bytes: built from a range, it keeps zero bytes instead of
// ending at the first one.
std::string RequestKey(const ByteVector& request)
{
    return std::string(request.begin(), request.end());
}

// The padding widens but does not cut: device 8 gives "d09", device 99 gives "d100".
QByteArray DeviceCommunity(int device)
{
    return "d" + QByteArray::number(device + 1).rightJustified(2, '0');
}

void AddSixSensorDevice(AnswerTable& table, const QByteArray& community, const QByteArray& name, int firstTenths)
{
    const auto add = [&](const QByteArray& oid, const ByteVector& value) {
        // Assigning through the key means that adding the same community again replaces its
        // earlier answers.
        table[RequestKey(Request(community, oid))] = Response(community, oid, value);
    };
    add(NameOid, Element(BerTag::OctetString, Bytes(name)));
    add(DescriptionOid, Element(BerTag::OctetString, Bytes(SixSensorDescription)));
    add(ObjectIdOid, OidValue(NewGenerationObjectId));
    int sensor = 0;
    int value = firstTenths;
    // Temperatures and names are counted separately, so their order in the readout does not
    // matter. With firstTenths 200 the temperatures are 200, 201 and so on, and the names "Szenzor
    // 1", "Szenzor 2" and so on.
    for (const SensorEntry& entry : FindModel("Dravon5-6")->readout(GenerationNew)) {
        if (entry.kind == QueryKind::Tenths)
            add(entry.oid, IntegerValue(value++));
        else
            add(entry.oid, Element(BerTag::OctetString, Bytes("Szenzor " + QByteArray::number(++sensor))));
    }
}

QList<ByteVector> SixSensorRequests(const QByteArray& community)
{
    QList<ByteVector> requests{Request(community, NameOid), Request(community, DescriptionOid),
                               Request(community, ObjectIdOid)};
    // Walks the same readout as AddSixSensorDevice, so each request here has an answer once that
    // device is in the table.
    for (const SensorEntry& entry : FindModel("Dravon5-6")->readout(GenerationNew))
        requests.push_back(Request(community, entry.oid));
    return requests;
}

BenchAgent::BenchAgent(AnswerTable table) : table_(std::move(table))
{
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0 for the system to choose, so getsockname has to read back the one
    // that bind assigned.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("bench agent");
        std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    // Started last, because run() uses the socket as soon as it begins.
    thread_ = std::thread([this] { run(); });
}

BenchAgent::~BenchAgent()
{
    // The flag goes up before the join, or the join would wait for ever. The socket is closed only
    // after the thread has ended, so run() never polls a closed or reused descriptor. An idle
    // thread notices the flag within its 50 ms wait.
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

namespace {

// A request from another client, numbered and with a NULL value: its answer
// is the table's answer to the same community and identifier, numbered as
// the request was. False when the request is not one the table knows.
bool AnswerNumbered(const AnswerTable& table, std::span<const std::uint8_t> request, ByteVector& reply)
{
    BerReader top(request);
    BerElement message, version, community, pdu, id, errorStatus, errorIndex, bindings, binding, name;
    // The inner readers start on the whole request only to be constructed; enter() points each at
    // its element. The chain below stops at the first failure, so no step uses an element that was
    // not read.
    BerReader inMessage(request), inPdu(request), inBindings(request), inBinding(request);
    if (!top.expect(BerTag::Sequence, message).ok() || !top.enter(message, inMessage).ok()
        || !inMessage.expect(BerTag::Integer, version).ok() || !inMessage.expect(BerTag::OctetString, community).ok()
        || !inMessage.expect(GetRequestTag, pdu).ok() || !inMessage.enter(pdu, inPdu).ok()
        || !inPdu.expect(BerTag::Integer, id).ok() || !inPdu.expect(BerTag::Integer, errorStatus).ok()
        || !inPdu.expect(BerTag::Integer, errorIndex).ok() || !inPdu.expect(BerTag::Sequence, bindings).ok()
        || !inPdu.enter(bindings, inBindings).ok() || !inBindings.expect(BerTag::Sequence, binding).ok()
        || !inBindings.enter(binding, inBinding).ok() || !inBinding.expect(BerTag::ObjectIdentifier, name).ok())
        return false;
    std::string oid;
    if (!ReadOidText(name, oid).ok())
        return false;
    const std::string_view communityText(reinterpret_cast<const char*>(community.content.data()),
                                         community.content.size());
    // Encoding the community and identifier afresh gives the unnumbered form the table is keyed
    // by. Only the first binding's name is used, and its value is not looked at.
    ByteVector key;
    if (!EncodeGetRequest(communityText, oid, key))
        return false;
    const auto found = table.find(RequestKey(key));
    if (found == table.end())
        return false;

    // The table's answer without its request-id, which is 0.
    const ByteVector& answer = found->second;
    BerReader answerTop(answer), answerMessage(answer), answerPdu(answer);
    BerElement a, av, ac, apdu, aid;
    if (!answerTop.expect(BerTag::Sequence, a).ok() || !answerTop.enter(a, answerMessage).ok()
        || !answerMessage.expect(BerTag::Integer, av).ok() || !answerMessage.expect(BerTag::OctetString, ac).ok()
        || !answerMessage.read(apdu).ok() || !answerMessage.enter(apdu, answerPdu).ok()
        || !answerPdu.expect(BerTag::Integer, aid).ok())
        return false;
    // Both offsets are distances from the start of the answer, which works because the elements'
    // contents point into that same buffer. They enclose what follows the request-id up to the end
    // of the PDU: error-status, error-index and the bindings.
    const std::size_t restStart = static_cast<std::size_t>(aid.content.data() + aid.content.size() - answer.data());
    const std::size_t restEnd = static_cast<std::size_t>(apdu.content.data() + apdu.content.size() - answer.data());

    ByteVector pduContent;
    // The id's content bytes are copied as they came, so its width and sign stay exactly as the
    // client sent them.
    AppendBerHeader(pduContent, BerTag::Integer, id.content.size());
    pduContent.insert(pduContent.end(), id.content.begin(), id.content.end());
    pduContent.insert(pduContent.end(), answer.begin() + static_cast<std::ptrdiff_t>(restStart),
                      answer.begin() + static_cast<std::ptrdiff_t>(restEnd));
    // The message is rebuilt rather than patched because the id's width affects the enclosing
    // lengths: a four-byte id in place of the stored one-byte 0 makes both the PDU and the message
    // three bytes longer.
    ByteVector messageContent{BerTag::Integer, 1, 0};
    AppendBerHeader(messageContent, BerTag::OctetString, community.content.size());
    messageContent.insert(messageContent.end(), community.content.begin(), community.content.end());
    AppendBerHeader(messageContent, GetResponseTag, pduContent.size());
    messageContent.insert(messageContent.end(), pduContent.begin(), pduContent.end());
    reply.clear();
    AppendBerHeader(reply, BerTag::Sequence, messageContent.size());
    reply.insert(reply.end(), messageContent.begin(), messageContent.end());
    return true;
}

} // namespace

void BenchAgent::run()
{
    ByteVector buffer(2048);
    while (!stop_) {
        pollfd entry{fd_, POLLIN, 0};
        // The timeout lets the loop look at stop_ again when no request comes. A timeout and a
        // failed poll are treated alike.
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t size = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                        &fromLength);
        if (size <= 0)
            continue;
        // The exact lookup comes first, so a request in the table's own form is answered without
        // being parsed.
        const auto found = table_.find(std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(size)));
        const ByteVector* answer = found != table_.end() ? &found->second : nullptr;
        // Declared outside the if below because answer may point into it until the reply is sent.
        ByteVector numbered;
        if (!answer && AnswerNumbered(table_, std::span<const std::uint8_t>(buffer.data(), std::size_t(size)), numbered))
            answer = &numbered;
        if (!answer) {
            ++ignored_;
            continue;
        }
        // The wait holds up the only serving thread, so delays add up: 20 requests waiting
        // together at 1000 us each take at least 20 ms.
        if (const long long delay = delayUs_.load(); delay > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::sendto(fd_, answer->data(), answer->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        // Counted after the send, so a client may already hold its reply when answered() does not
        // show it yet.
        ++answered_;
    }
}

void RawRoundTrip(std::uint16_t port, const ByteVector& request, std::size_t replySize)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
    ::send(fd, request.data(), request.size(), 0);
    std::uint8_t buffer[8192];
    // A failed recv returns -1, which cannot equal the expected size and so ends the program too.
    if (::recv(fd, buffer, sizeof buffer, 0) != static_cast<ssize_t>(replySize)) {
        std::fprintf(stderr, "raw round trip failed\n");
        std::exit(1);
    }
    ::close(fd);
}

KeptSocketsFloor::KeptSocketsFloor(std::uint16_t port, std::vector<std::vector<ByteVector>> requests,
                                   std::vector<std::vector<std::size_t>> replySizes)
    : requests_(std::move(requests)), replySizes_(std::move(replySizes))
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Sockets are opened in device order, so one index d serves sockets_, requests_ and
    // replySizes_ alike.
    for (std::size_t d = 0; d < requests_.size(); ++d) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        sockets_.push_back(fd);
    }
}

KeptSocketsFloor::~KeptSocketsFloor()
{
    for (int fd : sockets_)
        ::close(fd);
}

// Runs one whole turn for all devices. next[d] is the index of device d's outstanding request, and
// open counts the devices that still wait for an answer; the turn ends when it reaches 0.
void KeptSocketsFloor::poll()
{
    const std::size_t devices = sockets_.size();
    std::vector<std::size_t> next(devices, 0);
    std::vector<pollfd> entries(devices);
    std::size_t open = 0;
    for (std::size_t d = 0; d < devices; ++d) {
        entries[d] = {sockets_[d], POLLIN, 0};
        if (!requests_[d].empty()) {
            ::send(sockets_[d], requests_[d][0].data(), requests_[d][0].size(), 0);
            ++open;
        } else {
            // poll(2) skips entries with a negative descriptor. A device with no requests, or one
            // that has finished, is taken out this way while the indexes stay in step.
            entries[d].fd = -1;
        }
    }
    std::uint8_t buffer[8192];
    while (open > 0) {
        // The 3000 ms limit is for the next answer from any device, not for the whole turn. The
        // leading :: picks the system call over this class's own poll().
        if (::poll(entries.data(), entries.size(), 3000) <= 0) {
            std::fprintf(stderr, "the floor's poll got no answer\n");
            std::exit(1);
        }
        for (std::size_t d = 0; d < devices; ++d) {
            if (entries[d].fd < 0 || !(entries[d].revents & POLLIN))
                continue;
            const ssize_t n = ::recv(sockets_[d], buffer, sizeof buffer, 0);
            // next[d] still names the request just answered here; it moves on only after the size
            // has been checked.
            if (n != static_cast<ssize_t>(replySizes_[d][next[d]])) {
                std::fprintf(stderr, "the floor's answer has the wrong size\n");
                std::exit(1);
            }
            // With 15 requests, the fifteenth answer brings next[d] to 15, so the device is
            // retired before that value could be used as an index.
            if (++next[d] == requests_[d].size()) {
                entries[d].fd = -1;
                --open;
                continue;
            }
            const ByteVector& request = requests_[d][next[d]];
            ::send(sockets_[d], request.data(), request.size(), 0);
        }
    }
}

bool WriteWorkingFolder(const QString& folder, const QList<QByteArray>& communities, std::uint16_t port,
                        int periodSeconds)
{
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        // A short write counts as failure. The file is closed when it goes out of scope, before
        // the next one is written.
        QFile file(QDir(folder).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QByteArray devices;
    for (const QByteArray& community : communities)
        devices += "127.0.0.1;" + community + ";" + QByteArray::number(port) + "\r\n";
    // The escapes are the UTF-8 bytes of the accented letters. The letter after each must not be a
    // hex digit, or the compiler would take it into the escape; z, m and l are not.
    const QByteArray captions = "Eszk\xC3\xB6z;Szenzor 1;H\xC5\x91m. 1;Szenzor 2;H\xC5\x91m. 2;Szenzor 3;H\xC5\x91m. 3;"
                                "Szenzor 4;H\xC5\x91m. 4;Szenzor 5;H\xC5\x91m. 5;Szenzor 6;H\xC5\x91m. 6;"
                                "\xC3\x81llapot\r\n";
    // The steps stop at the first failure, so files written before it stay in the folder. mkpath
    // also succeeds when the log folder already exists.
    return write("ip.ini", devices) && write("caption.ini", captions)
           && write("config.ini", QByteArray::number(periodSeconds) + "\r\n") && QDir(folder).mkpath("Adatok");
}

void PrepareWorkingFolder(const QTemporaryDir& dir, const QList<QByteArray>& communities, std::uint16_t port,
                          int periodSeconds)
{
    if (!dir.isValid() || !WriteWorkingFolder(dir.path(), communities, port, periodSeconds)) {
        std::fprintf(stderr, "cannot prepare the working folder\n");
        std::exit(1);
    }
}

QList<QByteArray> AddSoakDevices(AnswerTable& table, int devices)
{
    QList<QByteArray> communities;
    for (int device = 0; device < devices; ++device) {
        const QByteArray community = DeviceCommunity(device);
        // The starting values are ten tenths apart, so the six readings of different devices do
        // not overlap: device 0 has 200 to 205, device 1 has 210 to 215.
        AddSixSensorDevice(table, community, "Soak " + QByteArray::number(device + 1), 200 + device * 10);
        communities.push_back(community);
    }
    return communities;
}

namespace {

// A volatile sig_atomic_t can be written in a signal handler and read by the interrupted code, so
// the handler does nothing beyond setting it.
volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int)
{
    stopRequested = 1;
}

} // namespace

void StopOnTerminationSignals()
{
    // The zeroed structure leaves SA_RESTART unset, so a signal can interrupt a blocking call such
    // as poll(2) and let the loop reach its StopRequested() check.
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool StopRequested()
{
    return stopRequested != 0;
}
