// The pollers the program is measured beside (scripts/bench-side-by-side.sh):
// the same 300 GETs a poll to the 20 six-sensor thermometers of a soak_agent,
// every device at once, one request outstanding each, asked every period.
//
//   peer_poller floor PORT [PERIOD_MS]     a bare poll(2) loop over 20 kept,
//                                          connected UDP sockets
//   peer_poller netsnmp PORT [PERIOD_MS]   net-snmp's library, one kept
//                                          session per device, v1, no retry
//
// Prints one line after each poll; ends when its standard input closes or
// at SIGTERM. The agent must be soak_agent's: the answer sizes are taken
// from the same table.
#include "bench/bench_agent.h"
#ifdef DRAVON_HAVE_NETSNMP
#include "bench/netsnmp_poller.h"
#include "polling/device_identification.h"
#include "polling/device_models.h"
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr int Devices = 20;

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: peer_poller floor|netsnmp PORT [PERIOD_MS]\n");
        return 2;
    }
    const std::string mode = argv[1];
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    const int periodMs = argc == 4 ? std::atoi(argv[3]) : 1000;

    // soak_agent's devices, for the sizes of their answers.
    AnswerTable table;
    const QList<QByteArray> communities = AddSoakDevices(table, Devices);
    std::vector<std::vector<ByteVector>> requests;
    std::vector<std::vector<std::size_t>> replySizes;
    for (const QByteArray& community : communities) {
        requests.emplace_back();
        replySizes.emplace_back();
        for (const ByteVector& request : SixSensorRequests(community)) {
            requests.back().push_back(request);
            replySizes.back().push_back(table.at(RequestKey(request)).size());
        }
    }

    std::function<void()> poll;
    std::unique_ptr<KeptSocketsFloor> floor;
#ifdef DRAVON_HAVE_NETSNMP
    std::unique_ptr<NetSnmpPoller> netsnmp;
#endif
    if (mode == "floor") {
        floor = std::make_unique<KeptSocketsFloor>(port, requests, replySizes);
        poll = [&] { floor->poll(); };
#ifdef DRAVON_HAVE_NETSNMP
    } else if (mode == "netsnmp") {
        std::vector<std::string> oids{NameOid.toStdString(), DescriptionOid.toStdString(),
                                      ObjectIdOid.toStdString()};
        for (const SensorEntry& entry : FindModel("Dravon5-6")->readout(GenerationNew))
            oids.push_back(entry.oid);
        netsnmp = std::make_unique<NetSnmpPoller>(port, communities, oids);
        poll = [&] { netsnmp->poll(); };
#endif
    } else {
        std::fprintf(stderr, "peer_poller: no poller called %s in this build\n", mode.c_str());
        return 2;
    }

    StopOnTerminationSignals();

    using Clock = std::chrono::steady_clock;
    auto due = Clock::now();
    long polls = 0;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    while (!StopRequested()) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        if (wait > 0) {
            const int ready = ::poll(&input, 1, static_cast<int>(wait));
            if (ready > 0) {
                char byte;
                if (::read(STDIN_FILENO, &byte, 1) <= 0)
                    break;
            }
            continue;
        }
        poll();
        std::printf("poll %ld\n", ++polls);
        std::fflush(stdout);
        due += std::chrono::milliseconds(periodMs);
    }
    return 0;
}
