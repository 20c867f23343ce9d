// Round trip of one text request through a device's SNMP channel (asked,
// answered through the event loop, decoded, handed over) against a loopback
// responder, beside the floor of the same exchange done with bare socket
// calls in the same run.
//
//   query_bench [rounds]     (default 3000)
//
// The responder is the benchmarks' loopback agent holding one request, the
// one both sides send, with a canned reply (INTEGER 235), so both sides
// measure the same agent.
#include "core/text.h"
#include "bench/bench_agent.h"
#include "bench/bench_stats.h"
#include "snmp/device_channel.h"
#include "snmp/snmp_message.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

const char* const Oid = "1.3.6.1.4.1.17095.4.1.3.1.0";

// GetResponse, community "public", the binding's value INTEGER 235
const std::uint8_t CannedReply[] = {
    0x30, 0x2D, 0x02, 0x01, 0x00, 0x04, 0x06, 'p', 'u', 'b', 'l', 'i', 'c', 0xA2, 0x20, 0x02,
    0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x15, 0x30, 0x13, 0x06, 0x0D, 0x2B, 0x06,
    0x01, 0x04, 0x01, 0x81, 0x85, 0x47, 0x04, 0x01, 0x03, 0x01, 0x00, 0x02, 0x02, 0x00, 0xEB};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3000;

    ByteVector request;
    if (!EncodeGetRequest("public", Oid, request))
        return 1;
    const ByteVector reply(std::begin(CannedReply), std::end(CannedReply));
    BenchAgent responder({{RequestKey(request), reply}});

    DeviceChannel channel;
    // One request, waited for as the poll does: the event loop runs until
    // the reply is handed over.
    const auto query = [&] {
        Text value;
        bool done = false;
        channel.ask(QueryKind::Text, "127.0.0.1", "public", Oid, responder.port(), [&](const QueryReply& reply) {
            value = reply.error ? Text("error") : reply.value;
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return value;
    };

    std::vector<double> raw;
    std::vector<double> queried;
    raw.reserve(static_cast<std::size_t>(rounds));
    queried.reserve(static_cast<std::size_t>(rounds));

    // Warm up both paths, then alternate them so that drift of the machine
    // (other processes, frequency) falls on both alike.
    for (int i = 0; i < 200; ++i) {
        RawRoundTrip(responder.port(), request, reply.size());
        if (query() != "235")
            return 1;
    }
    for (int i = 0; i < rounds; ++i) {
        raw.push_back(1000.0 * TimeMs([&] { RawRoundTrip(responder.port(), request, reply.size()); }));
        queried.push_back(1000.0 * TimeMs([&] {
            if (query() != "235")
                std::exit(1);
        }));
    }

    const double floor = Percentile(raw, 0.5);
    const double median = Percentile(queried, 0.5);
    std::printf("rounds                     %d\n", rounds);
    std::printf("raw socket round trip      %.1f us median (p10 %.1f, p90 %.1f)\n", floor, Percentile(raw, 0.1),
                Percentile(raw, 0.9));
    std::printf("channel round trip         %.1f us median (p10 %.1f, p90 %.1f)\n", median, Percentile(queried, 0.1),
                Percentile(queried, 0.9));
    std::printf("ratio                      %.2f (goal <= 1.5)\n", median / floor);
    return 0;
}
