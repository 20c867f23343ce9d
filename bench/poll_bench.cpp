// One whole poll of 20 six-sensor thermometers (3 identification and 12
// readout queries each, 300 in all) through the running monitor, as the
// headless program runs it: its poll engine, the devices' SNMP channels,
// the rows, the history and the daily log in a temporary folder. Beside
// it, in the same run, two floors against the same agent: the same 300
// requests asked the same way (every device at once, one outstanding each,
// one kept socket per device) in a bare poll(2) loop, and one after another
// as bare round trips on fresh sockets. The CPU time is the main thread's.
//
//   poll_bench [rounds]     (default 30 polls)
#include "bench/bench_agent.h"
#include "bench/bench_monitor.h"
#include "bench/bench_stats.h"
#ifdef DRAVON_HAVE_NETSNMP
#include "bench/netsnmp_poller.h"
#include "polling/device_identification.h"
#include "polling/device_models.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Devices = 20;
constexpr int QueriesPerDevice = 15;

QByteArray DeviceName(int device)
{
    return "Meroallomas " + QByteArray::number(device + 1).rightJustified(2, '0');
}

int LogLines(const QString& folder)
{
    const QDir logs(QDir(folder).filePath("Adatok"));
    int lines = 0;
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            lines += static_cast<int>(file.readAll().count('\n'));
    }
    return lines;
}

// A poll counts only if it filled every row from its own device and wrote
// one log line per device.
void CheckPoll(const Monitor& monitor, const QString& folder, int expectedLogLines)
{
    const bool counting = !monitor.isPolling();
    bool rows = true;
    for (int device = 0; device < Devices; ++device) {
        const GridRow& row = monitor.row(device + 1);
        rows = rows && row.texts[0] == DeviceName(device) && row.texts[13] == " OK ";
    }
    const int lines = LogLines(folder);
    if (!counting || !rows || lines != expectedLogLines) {
        std::fprintf(stderr, "the poll did not complete: counting %d, rows %d, log lines %d of %d\n", counting, rows,
                     lines, expectedLogLines);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;

    AnswerTable table;
    QList<QByteArray> communities;
    for (int device = 0; device < Devices; ++device) {
        communities << DeviceCommunity(device);
        AddSixSensorDevice(table, DeviceCommunity(device), DeviceName(device), 200 + 7 * device);
    }
    // The same 300 requests the poll sends, in its order, with the size of
    // each answer.
    QList<ByteVector> requests;
    std::vector<std::size_t> replySizes;
    std::vector<std::vector<ByteVector>> perDevice;
    std::vector<std::vector<std::size_t>> perDeviceSizes;
    for (const QByteArray& community : communities) {
        perDevice.emplace_back();
        perDeviceSizes.emplace_back();
        for (const ByteVector& request : SixSensorRequests(community)) {
            requests << request;
            replySizes.push_back(table.at(RequestKey(request)).size());
            perDevice.back().push_back(request);
            perDeviceSizes.back().push_back(replySizes.back());
        }
    }
    BenchAgent agent(table);
    KeptSocketsFloor keptFloor(agent.port(), perDevice, perDeviceSizes);
#ifdef DRAVON_HAVE_NETSNMP
    std::vector<std::string> oids{NameOid.toStdString(), DescriptionOid.toStdString(), ObjectIdOid.toStdString()};
    for (const SensorEntry& entry : FindModel("Dravon5-6")->readout(GenerationNew))
        oids.push_back(entry.oid);
    NetSnmpPoller netsnmp(agent.port(), communities, oids);
    const long answeredBefore = agent.answered();
    netsnmp.poll();
    if (agent.answered() - answeredBefore != Devices * QueriesPerDevice) {
        std::fprintf(stderr, "the net-snmp poller's requests were not answered\n");
        return 1;
    }
#endif

    BenchMonitor program(communities, agent.port());
    Monitor& monitor = program.monitor;
    const QString folder = program.dir.path();
    PollWatch polls(monitor);
    program.start();

    int logLines = LogLines(folder);
    const auto rawRoundTrips = [&] {
        for (qsizetype i = 0; i < requests.size(); ++i)
            RawRoundTrip(agent.port(), requests[i], replySizes[static_cast<std::size_t>(i)]);
    };

    for (int i = 0; i < 3; ++i) {
        rawRoundTrips();
        keptFloor.poll();
        polls.next();
        logLines += Devices;
        CheckPoll(monitor, folder, logLines);
    }

    // Alternated, so that drift of the machine falls on both alike.
    std::vector<double> raw;
    std::vector<double> kept;
    std::vector<double> pollMs;
    std::vector<double> cpu;
    std::vector<double> keptCpu;
    std::vector<double> netsnmpWall;
    std::vector<double> netsnmpCpu;
    for (int i = 0; i < rounds; ++i) {
#ifdef DRAVON_HAVE_NETSNMP
        const double netsnmpCpuBefore = ThreadCpuMs();
        netsnmpWall.push_back(TimeMs([&] { netsnmp.poll(); }));
        netsnmpCpu.push_back(ThreadCpuMs() - netsnmpCpuBefore);
#endif
        raw.push_back(TimeMs(rawRoundTrips));
        const double keptCpuBefore = ThreadCpuMs();
        kept.push_back(TimeMs([&] { keptFloor.poll(); }));
        keptCpu.push_back(ThreadCpuMs() - keptCpuBefore);
        const PollWatch::Poll poll = polls.next();
        pollMs.push_back(poll.wallMs);
        cpu.push_back(poll.cpuMs);
        logLines += Devices;
        CheckPoll(monitor, folder, logLines);
    }

    const double floor = Percentile(raw, 0.5);
    const double keptMedian = Percentile(kept, 0.5);
    const double median = Percentile(pollMs, 0.5);
    std::printf("polls                          %d (each %d devices x %d queries = %lld)\n", rounds, Devices,
                QueriesPerDevice, static_cast<long long>(requests.size()));
    std::printf("300 requests, kept sockets, devices at once   %.2f ms median (p10 %.2f, p90 %.2f)\n", keptMedian,
                Percentile(kept, 0.1), Percentile(kept, 0.9));
    std::printf("300 bare round trips one after another       %.2f ms median (p10 %.2f, p90 %.2f)\n", floor,
                Percentile(raw, 0.1), Percentile(raw, 0.9));
    std::printf("whole poll                                   %.2f ms median (p10 %.2f, p90 %.2f)\n", median,
                Percentile(pollMs, 0.1), Percentile(pollMs, 0.9));
    std::printf("poll CPU time (main thread)                  %.2f ms median (p10 %.2f, p90 %.2f)\n",
                Percentile(cpu, 0.5), Percentile(cpu, 0.1), Percentile(cpu, 0.9));
    std::printf("kept-socket floor CPU time                   %.2f ms median\n", Percentile(keptCpu, 0.5));
    if (!netsnmpCpu.empty()) {
        std::printf("net-snmp poller, same 300 GETs               %.2f ms median wall, %.2f ms CPU median\n",
                    Percentile(netsnmpWall, 0.5), Percentile(netsnmpCpu, 0.5));
        std::printf("poll CPU / net-snmp CPU                      %.2f (goal <= 1.2)\n",
                    Percentile(cpu, 0.5) / Percentile(netsnmpCpu, 0.5));
    }
    std::vector<double> keptPairs;
    std::vector<double> rawPairs;
    for (std::size_t i = 0; i < pollMs.size(); ++i) {
        keptPairs.push_back(pollMs[i] / kept[i]);
        rawPairs.push_back(pollMs[i] / raw[i]);
    }
    std::printf("poll / kept-socket floor: ratio of medians %.2f, median of paired ratios %.2f, ratio of p10s %.2f\n",
                median / keptMedian, Percentile(keptPairs, 0.5), Percentile(pollMs, 0.1) / Percentile(kept, 0.1));
    std::printf("poll / sequential bare round trips: ratio of medians %.2f, median of paired ratios %.2f\n",
                median / floor, Percentile(rawPairs, 0.5));
    return 0;
}
