// Notifications when 20 six-sensor devices cross a critical bound in the
// same poll: every one delivered to a webhook receiver on 127.0.0.1, how
// long the last took from the poll's end, and whether the poll's cadence
// moved meanwhile: the polls' start-to-start intervals (a second apart)
// before and after the crossing, and the longest gap between the events of
// a 10 ms timer in the monitor's event loop.
//
//   notify_bench [polls after the crossing]     (default 5)
#include "bench/bench_monitor.h"

#include <QFile>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int Devices = 20;
using BenchClock = std::chrono::steady_clock;

// A webhook receiver on its own thread: every POST is read whole, counted
// and answered 200.
class HookReceiver {
public:
    // The port is left at 0, so the system picks a free one and getsockname() writes it back into
    // address.
    HookReceiver()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 64) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::perror("receiver");
            std::exit(1);
        }
        port_ = ntohs(address.sin_port);
        // Started last, when the listener is ready and every member has been initialized, since
        // run() uses them at once.
        thread_ = std::thread([this] { run(); });
    }
    // Shutting the listener down makes the blocked accept() fail, which is how run() returns;
    // without that, join() would wait forever.
    ~HookReceiver()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }
    int received() const { return received_.load(); }
    // Locked because the receiver's thread may be writing the time while the main thread reads it.
    BenchClock::time_point last() const
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    // Takes one connection at a time. Others wait in the listen queue, whose 64 places leave room
    // for all 20 devices at once.
    void run()
    {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                request.append(buffer, std::size_t(got));
                const std::size_t end = request.find("\r\n\r\n");
                if (end == std::string::npos)
                    continue;
                // Stays 0 when the header names no length, and the request then ends at its blank
                // line.
                std::size_t length = 0;
                const std::size_t field = request.find("Content-Length:");
                if (field != std::string::npos && field < end)
                    length = std::stoul(request.substr(field + 15));
                // With the blank line at 120 and a length of 300, the request is whole at 120 + 4
                // + 300 = 424 bytes.
                if (request.size() >= end + 4 + length)
                    break;
            }
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            [[maybe_unused]] const ssize_t sent = ::write(client, answer, sizeof answer - 1);
            ::close(client);
            {
                // The time is stored before the count rises, so whoever sees a count of 20 also
                // finds the time of the 20th request or a later one.
                std::lock_guard lock(mutex_);
                last_ = BenchClock::now();
            }
            ++received_;
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<int> received_{0};
    mutable std::mutex mutex_;
    BenchClock::time_point last_;
};

bool WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    // The file is flushed and closed as the function returns, so the monitor can read it straight
    // afterwards.
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray Limits(int bound)
{
    // One line per device, numbered from 1, with the bound last: Limits(10) runs from "1;1;0;10"
    // to "20;1;0;10".
    QByteArray lines;
    for (int device = 1; device <= Devices; ++device)
        lines += QByteArray::number(device) + ";1;0;" + QByteArray::number(bound) + "\r\n";
    return lines;
}

double Ms(BenchClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int after = argc > 1 ? std::max(2, std::atoi(argv[1])) : 5;

    AnswerTable table;
    QList<QByteArray> communities;
    for (int device = 0; device < Devices; ++device) {
        communities << DeviceCommunity(device);
        AddSixSensorDevice(table, communities.back(), "Terem " + QByteArray::number(device + 1), 215);
    }
    BenchAgent agent(std::move(table));
    // Made before the monitor and so destroyed after it: the receiver keeps listening for as long
    // as the monitor exists.
    HookReceiver receiver;
    BenchMonitor bench(communities, agent.port());
    // The monitor's constructor has only prepared the folder's basic contents; the bounds and the
    // webhook settings are added here, before start().
    const QString folder = bench.dir.path();
    // Every value inside its bound of 100 °C until the crossing.
    if (!WriteText(folder + "/riasztas.ini", Limits(100)) || !WriteText(folder + "/hook-url",
            "http://127.0.0.1:" + QByteArray::number(receiver.port()) + "/hook\n")
        || !WriteText(folder + "/beallitasok.ini", "[webhook]\nurl_fajl = hook-url\nforma = json\n")) {
        std::fprintf(stderr, "the working folder cannot be written\n");
        return 1;
    }

    // Entry i is the start of poll i + 1, so the size is also the number of the poll now running
    // or just ended.
    std::vector<BenchClock::time_point> starts;
    std::vector<BenchClock::time_point> ticks;
    int crossingPoll = 3;   // the fourth poll sees the new bound
    int failed = 0;
    QObject::connect(&bench.monitor, &Monitor::notificationFailed, [&] { ++failed; });
    QObject::connect(&bench.monitor, &Monitor::pollStarted, [&] { starts.push_back(BenchClock::now()); });
    QObject::connect(&bench.monitor, &Monitor::pollFinished, [&] {
        const int polls = int(starts.size());
        // The bound is changed between two polls, at the end of the third, so the fourth is the
        // first to be judged by it from its start.
        if (polls == crossingPoll) {
            // All 20 cross at the next poll: their bound drops under the reading.
            if (!WriteText(folder + "/riasztas.ini", Limits(10)) || !bench.monitor.reload()) {
                std::fprintf(stderr, "the bounds could not be changed\n");
                std::exit(1);
            }
        } else if (polls >= crossingPoll + 1 + after) {
            // With 5 polls after the crossing this comes at the end of poll 3 + 1 + 5 = 9.
            QCoreApplication::quit();
        }
    });
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(BenchClock::now()); });
    // Runs before the monitor starts, so the first poll is already covered by ticks.
    timer.start(10);
    bench.start();
    QCoreApplication::exec();

    double beforeMin = 1e9, beforeMax = 0, afterMin = 1e9, afterMax = 0;
    for (std::size_t i = 2; i < starts.size(); ++i) {   // the first poll starts at once
        const double interval = Ms(starts[i] - starts[i - 1]);
        // The interval from poll 3 to poll 4 (i = 3) still counts as before the crossing; the one
        // from poll 4 to poll 5 is the first after it. With 5 polls after, that makes two
        // intervals before and five after.
        const bool later = int(i) > crossingPoll;
        (later ? afterMin : beforeMin) = std::min(later ? afterMin : beforeMin, interval);
        (later ? afterMax : beforeMax) = std::max(later ? afterMax : beforeMax, interval);
    }
    double idleGap = 0, crossingGap = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        // Gaps that begin before the first poll are left out, so starting up does not count as
        // idle time.
        if (ticks[i - 1] < starts.front())
            continue;
        const double gap = Ms(ticks[i] - ticks[i - 1]);
        // Decided by the tick that ends the gap: one that spans the start of the crossing poll
        // belongs to the crossing.
        const bool during = int(starts.size()) > crossingPoll && ticks[i] >= starts[std::size_t(crossingPoll)];
        (during ? crossingGap : idleGap) = std::max(during ? crossingGap : idleGap, gap);
    }
    // Read as soon as the loop has ended, with no further wait: a notification has only the
    // crossing poll and the polls after it to arrive, and a later one counts as missing.
    const int delivered = receiver.received();
    std::printf("%d six-sensor devices crossing a critical bound in one poll, webhook (json) on 127.0.0.1\n", Devices);
    const BenchClock::time_point crossing = starts.size() > std::size_t(crossingPoll) ? starts[std::size_t(crossingPoll)]
                                                                                     : BenchClock::now();
    // The time is measured from the start of the crossing poll, so it includes that poll itself;
    // -1.0 stands for nothing delivered.
    std::printf("notifications: %d of %d delivered, %d failed; the last %.1f ms after the crossing poll started\n",
                delivered, Devices, failed, delivered > 0 ? Ms(receiver.last() - crossing) : -1.0);
    std::printf("poll start to start (period 1000 ms): %.1f-%.1f ms before the crossing, %.1f-%.1f ms from it on "
                "(%d polls after)\n",
                beforeMin, beforeMax, afterMin, afterMax, after);
    std::printf("10 ms timer: longest gap %.1f ms before the crossing, %.1f ms from it on\n", idleGap, crossingGap);
    // Success needs exactly one request per device: a duplicate fails the run just as a missing
    // one does. The timings do not affect the status.
    return delivered == Devices && failed == 0 ? 0 : 1;
}
