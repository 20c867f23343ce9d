// One whole poll of 20 six-sensor thermometers (3 identification and 12
// readout queries each, 300 in all) through the real window: its poll
// cycle, SNMP client, row writers painting the grid on the offscreen
// platform, and the daily log in a temporary folder. Beside it, in the same
// run, the same 300 requests as bare socket round trips to the same agent.
//
//   poll_bench [rounds]     (default 30 polls)
#include "app/main_window.h"
#include "bench/bench_agent.h"
#include "bench/bench_program.h"
#include "bench/bench_stats.h"
#include "display/string_grid.h"
#include "polling/poll_engine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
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
void CheckPoll(Form1& form, const QString& folder, int expectedLogLines)
{
    const bool counting = form.Poll().State() == PollState::Counting;
    bool rows = true;
    for (int device = 0; device < Devices; ++device) {
        rows = rows && form.StringGrid1->Cell(0, device + 1) == DeviceName(device)
               && form.StringGrid1->Cell(13, device + 1) == " OK ";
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
    PrepareWindowBench();
    QApplication app(argc, argv);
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
    for (const QByteArray& community : communities) {
        for (const ByteVector& request : SixSensorRequests(community)) {
            requests << request;
            replySizes.push_back(table.at(RequestKey(request)).size());
        }
    }
    BenchAgent agent(table);

    BenchProgram program(communities, agent.port());
    Form1& form = program.form;
    const QString folder = program.dir.path();
    form.show();
    form.Timer1.stop();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents();

    int logLines = LogLines(folder);
    const auto poll = [&] {
        // The period is one tick, so this tick starts the poll, which runs
        // to its end before the call returns.
        form.Timer1Timer();
        // The poll switches the one-second timer back on; between measured
        // polls no tick may start another.
        form.Timer1.stop();
    };
    const auto rawRoundTrips = [&] {
        for (qsizetype i = 0; i < requests.size(); ++i)
            RawRoundTrip(agent.port(), requests[i], replySizes[static_cast<std::size_t>(i)]);
    };

    for (int i = 0; i < 3; ++i) {
        rawRoundTrips();
        poll();
        logLines += Devices;
        CheckPoll(form, folder, logLines);
    }

    // Alternated, so that drift of the machine falls on both alike.
    std::vector<double> raw;
    std::vector<double> polls;
    for (int i = 0; i < rounds; ++i) {
        raw.push_back(TimeMs(rawRoundTrips));
        polls.push_back(TimeMs(poll));
        logLines += Devices;
        CheckPoll(form, folder, logLines);
    }

    const double floor = Percentile(raw, 0.5);
    const double median = Percentile(polls, 0.5);
    std::printf("polls                          %d (each %d devices x %d queries = %lld)\n", rounds, Devices,
                QueriesPerDevice, static_cast<long long>(requests.size()));
    std::printf("300 raw socket round trips     %.2f ms median (p10 %.2f, p90 %.2f)\n", floor, Percentile(raw, 0.1),
                Percentile(raw, 0.9));
    std::printf("whole poll                     %.2f ms median (p10 %.2f, p90 %.2f)\n", median,
                Percentile(polls, 0.1), Percentile(polls, 0.9));
    std::printf("per query: raw %.1f us, poll %.1f us\n", 1000.0 * floor / requests.size(),
                1000.0 * median / requests.size());
    // Each poll beside the raw round trips timed just before it: steadier
    // than the medians when other work comes and goes on the machine.
    std::vector<double> pairs;
    for (std::size_t i = 0; i < polls.size(); ++i)
        pairs.push_back(polls[i] / raw[i]);
    std::printf("ratio of the medians           %.2f (goal <= 1.5)\n", median / floor);
    std::printf("median of the paired ratios    %.2f (p10 %.2f, p90 %.2f)\n", Percentile(pairs, 0.5),
                Percentile(pairs, 0.1), Percentile(pairs, 0.9));
    // Other work on the machine only ever adds time: the fastest tenth of
    // each side is the closest to the undisturbed figure.
    std::printf("ratio of the p10s              %.2f\n", Percentile(polls, 0.1) / Percentile(raw, 0.1));
    return 0;
}
