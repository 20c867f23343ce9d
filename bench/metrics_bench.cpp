// The metrics page for 20 six-sensor devices: the time and the allocations
// of building it, the time of a whole scrape over HTTP on 127.0.0.1, and the
// longest gap between the events of a 10 ms timer in the same event loop
// while 100 scrapes come in a row.
//
//   metrics_bench [page builds] [scrapes]     (default 5000 and 100)
#include "bench/bench_stats.h"
#include "tests/support/polled_turn.h"
#include "metrics/exposition.h"
#include "metrics/metrics_server.h"
#include "metrics/poll_metrics.h"

#include <QCoreApplication>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because the scraping thread allocates through the same functions as the event loop's
// thread. Both start as constants, so allocations made before main() are counted correctly too.
std::atomic<long long> allocations{0};
std::atomic<long long> allocatedBytes{0};

constexpr int Devices = 20;
constexpr int TickMs = 10;

// The page of a poll of 20 answering six-sensor devices, each name and
// sensor name with accented letters, some in Windows-1250.
void Poll(PollMetrics& metrics)
{
    const QDateTime end = QDateTime::currentDateTimeUtc();
    // Dated 2.3 s before the end, so the poll has a duration without anything being waited for.
    metrics.pollStarted(end.addMSecs(-2300));
    for (int device = 0; device < Devices; ++device) {
        ReadingSlots readings{};
        readings[0] = "M\xC3\xA9r\xC5\x91\xC3\xA1llom\xC3\xA1s " + QByteArray::number(device + 1);
        // Slot 0 holds the device's name, 1 to 6 the readings and 7 to 12 the sensor names. Sensor
        // 1 of device 0 reads 18.0 + 0.0 + 0.7, so "18.7".
        for (int sensor = 1; sensor <= 6; ++sensor) {
            readings[sensor] = QByteArray::number(18.0 + device * 0.3 + sensor * 0.7, 'f', 1);
            // Odd sensors carry a lone Windows-1250 byte and a quote, even ones UTF-8 and a
            // backslash, so building the page includes the work of converting and escaping label
            // text.
            readings[6 + sensor] = (sensor % 2 ? "Szekr\xE9ny \"" : "Rack \\ h\xC3\xA1tul ") + QByteArray::number(sensor);
        }
        metrics.turnEnded(AsPolled(
            DeviceTurn{device, "192.168.10." + QByteArray::number(device + 20), true, "Dravon5-6", "new", readings, end}));
    }
    metrics.pollFinished(end);
}

// One GET /metrics on a fresh connection, read to the end of the body.
bool Scrape(quint16 port, std::string& page)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ok = ok && send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
    page.clear();
    char buffer[16384];
    // Stays npos until the whole header has come in and named a length; until then only a closed
    // or failed connection ends the loop.
    std::size_t expected = std::string::npos;
    while (ok) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        page.append(buffer, static_cast<std::size_t>(got));
        const std::size_t headersEnd = page.find("\r\n\r\n");
        if (expected == std::string::npos && headersEnd != std::string::npos) {
            // The 16 skips "Content-Length: " itself. With the blank line found at 100 and a
            // length of 5000, the response is complete at 100 + 4 + 5000 = 5104 bytes.
            const std::size_t length = page.find("Content-Length: ");
            if (length != std::string::npos && length < headersEnd)
                expected = headersEnd + 4 + std::stoul(page.substr(length + 16));
        }
        // Stopping at the announced size keeps a connection the server leaves open from blocking
        // the next recv().
        if (expected != std::string::npos && page.size() >= expected)
            break;
    }
    close(fd);
    // The size must match exactly: a connection that ends early leaves the page short, and a
    // response without a length fails as well.
    return ok && page.rfind("HTTP/1.1 200", 0) == 0 && expected != std::string::npos && page.size() == expected;
}

}  // namespace

// Every allocation of the process, Qt's included, goes through these:
// defined here they stand in for the C library's, which they call.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

// Nothing in here may allocate, or the call would come back to itself without end.
void* malloc(std::size_t size)
{
    ++allocations;
    allocatedBytes += static_cast<long long>(size);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    ++allocations;
    allocatedBytes += static_cast<long long>(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    // Counts the whole new size, not the growth: going from 100 to 150 bytes adds 150.
    ++allocations;
    allocatedBytes += static_cast<long long>(size);
    return __libc_realloc(p, size);
}

void free(void* p)
{
    // Not counted, so the totals say how much was asked for, not how much is held. It must still
    // be replaced along with the others, so that a block returns to the allocator it came from.
    __libc_free(p);
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // At least one build, since the averages divide by this number; text that is no number gives 0
    // and so becomes 1.
    const int builds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    const int scrapes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

    PollMetrics metrics(QLocale::c());
    Poll(metrics);

    // 1. Building the page.
    std::vector<double> buildUs;
    // Reserved before the counters are read, so that noting the times allocates nothing inside the
    // counted loop.
    buildUs.reserve(static_cast<std::size_t>(builds));
    qsizetype pageBytes = 0;
    const long long allocationsBefore = allocations;
    const long long bytesBefore = allocatedBytes;
    for (int i = 0; i < builds; ++i) {
        const auto start = BenchClock::now();
        const QByteArray page = MetricsPage(metrics);
        // Taken while the page still exists, so freeing it is not part of the build time.
        buildUs.push_back(MillisecondsSince(start) * 1000.0);
        pageBytes = page.size();
    }
    const double perBuildAllocations = double(allocations - allocationsBefore) / builds;
    const double perBuildBytes = double(allocatedBytes - bytesBefore) / builds;
    // The number of samples is worked out, 20 * 6 + 20 * 2 + 5 = 165, not counted from the page;
    // it must be changed by hand when the page gains or loses a sample.
    std::printf("page of %d six-sensor devices: %lld bytes, %d samples\n", Devices, static_cast<long long>(pageBytes),
                Devices * 6 + Devices * 2 + 5);
    std::printf("build: median %.1f us, 99th percentile %.1f us over %d builds\n", Percentile(buildUs, 0.5),
                Percentile(buildUs, 0.99), builds);
    std::printf("build: %.1f allocations (malloc, calloc, realloc), %.0f bytes allocated per page\n",
                perBuildAllocations, perBuildBytes);

    // 2. Scrapes over HTTP from another thread, while a 10 ms timer in the
    // server's event loop notes its events.
    MetricsServer server([&] { return MetricsPage(metrics); });
    // Port 0 lets the system pick a free one, which is asked for below.
    if (!server.listen(ListenAddress{QHostAddress(QHostAddress::LocalHost), 0, {}})) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorText()));
        return 1;
    }
    const quint16 port = server.port();

    std::vector<BenchClock::time_point> ticks;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(TickMs);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(BenchClock::now()); });

    // Written by the client thread alone, like the two scrape times below, and read here only
    // after join(), so they need no lock. The ticks belong to the event loop's thread.
    std::vector<double> scrapeMs;
    std::atomic<bool> failed{false};
    std::atomic<bool> done{false};
    BenchClock::time_point firstScrape;
    BenchClock::time_point lastScrape;
    std::thread client([&] {
        // Gives the event loop time to start and the timer time to tick before the first scrape.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string page;
        firstScrape = BenchClock::now();
        for (int i = 0; i < scrapes; ++i) {
            const auto start = BenchClock::now();
            if (!Scrape(port, page))
                failed = true;
            scrapeMs.push_back(MillisecondsSince(start));
        }
        lastScrape = BenchClock::now();
        done = true;
    });
    // The client only sets a flag; this timer looks at it every 20 ms and ends the loop from the
    // loop's own thread.
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (done)
            QCoreApplication::quit();
    });
    stopper.start(20);
    timer.start();
    QCoreApplication::exec();
    // Joined only after the loop has ended: the server answers from this thread, so waiting here
    // earlier would leave the client without its replies.
    client.join();

    double longestGap = 0;
    // A gap counts when it overlaps the scrapes at all. With scrapes from 100 to 180 ms, ticks at
    // 95 and 105 count, ticks at 85 and 95 do not.
    for (std::size_t i = 1; i < ticks.size(); ++i)
        if (ticks[i] > firstScrape && ticks[i - 1] < lastScrape)
            longestGap = std::max(longestGap,
                                  std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count());
    std::printf("scrape over HTTP on 127.0.0.1: median %.3f ms, 99th percentile %.3f ms over %d scrapes%s\n",
                Percentile(scrapeMs, 0.5), Percentile(scrapeMs, 0.99), scrapes, failed ? " (SOME FAILED)" : "");
    std::printf("longest gap between %d ms timer events during the scrapes: %.1f ms (goal: under 20 ms) %s\n", TickMs,
                longestGap, longestGap < 20.0 ? "OK" : "MISSED");
    // A missed goal is only printed; the exit status tells of failed scrapes alone.
    return failed ? 1 : 0;
}
