// The status page for 20 six-sensor devices over HTTP on 127.0.0.1: the
// first byte and the whole of the page, a full load (the page, its four
// files, the devices' JSON and a day's chart), a 30-day history request read
// from a measurement database holding a reading a minute (written first, in
// a temporary folder) with this run's last minutes from memory, and the longest gap between the
// events of a 10 ms timer in the serving event loop while 20 clients keep
// the page open as a browser does (the devices every 2 s, the chart after
// every poll, here every 10 s).
//
//   web_bench [rounds] [seconds with 20 clients]     (default 50 and 20)
#include "bench/bench_stats.h"
#include "tests/support/polled_turn.h"
#include "polling/device_models.h"
#include "polling/row_builder.h"
#include "storage/database_history_source.h"
#include "storage/history_merge.h"
#include "storage/measurement_db.h"
#include "storage/measurement_reader.h"
#include "storage/turn_record.h"
#include "web/chart_data.h"
#include "web/status_json.h"
#include "web/web_endpoint.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Devices = 20;
constexpr int TickMs = 10;
// In milliseconds. 30 * Day is 2 592 000 000, past a 32-bit int, so the type has to stay 64-bit.
// Times are divided by 1000 on their way into the database, the history and the URLs.
constexpr qint64 Day = 24LL * 3600 * 1000;

// Devices whose month of readings is in the database, from line 1 on.
constexpr int StoredDevices = 2;
constexpr qint64 Minute = 60000;

// WriteMonth stores its turns under these addresses, and main gives the same ones to the history
// source and to IsStoredDevice, so both sides name a device alike. Fill spells out the same hosts
// for the board, and a change here has to be made there too.
DeviceAddress AddressOf(int device)
{
    return DeviceAddress{"192.168.10." + QByteArray::number(device + 20), "public", "161"};
}

double ValueAt(qint64 ms, int sensor)
{
    // Depends on the time and the sensor alone, so all devices read the same and the stored month
    // and this run's minutes lie on one curve. The sine turns one radian an hour, a wave of about
    // 6.3 hours, and sensor 1 stays between 20.0 and 22.0.
    return std::round((20.0 + std::sin(double(ms) / 3.6e6) + sensor) * 10.0) / 10.0;
}

// A month of an earlier run ending an hour before now, a reading a minute
// of six sensors of the first StoredDevices devices, written as the
// program writes it; false when it cannot be written.
bool WriteMonth(const QString& file, qint64 nowMs)
{
    MeasurementDb db(file.toUtf8(), 900);
    // A result that tests true means failure here, as it does for write below and for the negated
    // COMMIT at the end.
    if (db.open() || db.connection().execute("BEGIN"))
        return false;
    // Both ends count, which makes 43 141 polls of two devices. They share one transaction,
    // sparing a commit for each poll.
    for (qint64 at = nowMs - 30 * Day; at <= nowMs - 3600 * 1000; at += Minute) {
        StoredPoll poll{at / 1000, 60, {}};
        for (int device = 0; device < StoredDevices; ++device) {
            StoredTurn turn;
            turn.at = at / 1000;
            turn.line = device;
            turn.host = QString::fromLatin1(AddressOf(device).host);
            turn.port = QStringLiteral("161");
            turn.communityTag = CommunityTag(AddressOf(device).community);
            turn.outcome = TurnOutcome::Answered;
            turn.name = QStringLiteral("Mérőállomás %1").arg(device + 1);
            turn.model = QStringLiteral("Dravon5-6");
            turn.generation = QStringLiteral("new");
            for (int sensor = 1; sensor <= 6; ++sensor)
                turn.readings.push_back({sensor, false, QStringLiteral("Rack %1").arg(sensor), ValueAt(at, sensor)});
            poll.turns.push_back(std::move(turn));
        }
        if (db.write(poll))
            return false;
    }
    return !db.connection().execute("COMMIT");
}

// This run's last ten minutes of every device.
void FillHistory(ReadingHistory& history, qint64 nowMs)
{
    // Each sensor gets 11 readings, as both ends of the ten minutes count: 1320 in all. Between
    // WriteMonth's last reading and the first one here lie 50 minutes without any.
    for (int device = 0; device < Devices; ++device)
        for (qint64 at = nowMs - 10 * Minute; at <= nowMs; at += Minute)
            for (int sensor = 1; sensor <= 6; ++sensor)
                history.add({device, sensor, SensorKind::Temperature}, at / 1000, ValueAt(at, sensor));
}

void Fill(StatusBoard& board)
{
    // Row 0 of the board holds the headings, so device n goes to row n + 1. The poll is finished
    // only after every device has its row and its ended turn.
    std::vector<Text> hosts;
    for (int device = 0; device < Devices; ++device)
        hosts.push_back("192.168.10." + QByteArray::number(device + 20));
    board.configure(hosts, 60);
    GridRow headings;
    // A hex escape swallows all hex digits after it, so a text that goes on with a letter from a
    // to f would have to be split into two literals there.
    headings.texts = {"Eszk\xF6z", "Szenzor 1", "H\xF5m. 1", "Szenzor 2", "H\xF5m. 2", "Szenzor 3", "H\xF5m. 3",
                      "Szenzor 4", "H\xF5m. 4", "Szenzor 5", "H\xF5m. 5", "Szenzor 6", "H\xF5m. 6", "\xC1llapot"};
    headings.styles.fill(CellStyles::Heading);
    board.setRow(0, headings);
    for (int device = 0; device < Devices; ++device) {
        DeviceTurn turn{device, hosts[static_cast<std::size_t>(device)], true, "Dravon5-6", "new", {}, {}};
        // In the readings, 0 is the device's name, 1 to 6 are the temperatures and 7 to 12 the
        // sensors' names. The headings alternate name and temperature instead; ReadingRow makes
        // the grid row from this order.
        turn.readings[0] = "M\xC3\xA9r\xC5\x91\xC3\xA1llom\xC3\xA1s " + QByteArray::number(device + 1);
        for (int sensor = 1; sensor <= 6; ++sensor) {
            // From 18.7 for the first sensor of device 0 to 27.9 for the last sensor of device 19.
            turn.readings[static_cast<std::size_t>(sensor)] = QByteArray::number(18.0 + device * 0.3 + sensor * 0.7, 'f', 1);
            turn.readings[static_cast<std::size_t>(6 + sensor)] = "Szekr\xE9ny " + QByteArray::number(sensor);
        }
        board.setRow(device + 1, ReadingRow(turn.model, turn.readings).value_or(GridRow{}));
        board.turnEnded(AsPolled(turn));
    }
    board.pollFinished(QDateTime::currentDateTime());
}

// Both times run from before the socket is made, so they include connecting. The bytes count the
// response's head as well as its body.
struct Fetched {
    bool ok = false;
    double firstByteMs = 0;
    double wholeMs = 0;
    std::size_t bytes = 0;
};

// One GET on a fresh connection, read to the end of the body.
Fetched Get(quint16 port, const std::string& path)
{
    Fetched result;
    const auto start = BenchClock::now();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return result;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect skips the sending and the reading through `ok`, but still reaches the close
    // below.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ok = ok && send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
    std::string answer;
    char buffer[65536];
    std::size_t expected = std::string::npos;
    while (ok) {
        // Zero is the server closing and a negative value an error. Both just end the reading, and
        // the length check at the end decides whether the answer was whole.
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        if (answer.empty())
            result.firstByteMs = MillisecondsSince(start);
        answer.append(buffer, static_cast<std::size_t>(got));
        const std::size_t headEnd = answer.find("\r\n\r\n");
        if (expected == std::string::npos && headEnd != std::string::npos) {
            // Looked for only once the whole head is in, and taken only from the head, so the same
            // words in a body do not count. With the blank line found at 150 and a length of 1000,
            // the answer is whole at 150 + 4 + 1000 = 1154 bytes.
            const std::size_t length = answer.find("Content-Length: ");
            if (length != std::string::npos && length < headEnd)
                expected = headEnd + 4 + std::stoul(answer.substr(length + 16));
        }
        if (expected != std::string::npos && answer.size() >= expected)
            break;
    }
    close(fd);
    result.wholeMs = MillisecondsSince(start);
    result.bytes = answer.size();
    // Without a Content-Length `expected` is still npos, which no size equals, so such an answer
    // counts as failed, as does one cut short.
    result.ok = ok && answer.rfind("HTTP/1.1 200", 0) == 0 && answer.size() == expected;
    return result;
}

std::string HistoryPath(int line, qint64 spanMs, int columns)
{
    // The span ends at the moment of the call, in whole seconds. The line in the path counts from
    // 1, while device numbers in this program count from 0.
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000;
    return "/api/v1/devices/" + std::to_string(line) + "/history?from=" + std::to_string(now - spanMs / 1000)
        + "&to=" + std::to_string(now) + "&columns=" + std::to_string(columns);
}

}  // namespace

int main(int argc, char** argv)
{
    // Server and clients share this process: the main thread runs the event loop with the endpoint
    // and the timer, while the driver thread and its browsers use blocking sockets. The database
    // and the history are filled before they are read, the endpoint listens before the driver
    // starts, and the results are used only after the driver has been joined.
    QCoreApplication app(argc, argv);
    // atoi gives 0 for a text that is no number, so such an argument means one round, not the
    // default.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int loadSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Removes the folder and the database when main returns. Declared ahead of the source and the
    // endpoint, it is destroyed after them.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("meresek.sqlite"));
    const auto writeStart = BenchClock::now();
    if (!folder.isValid() || !WriteMonth(file, nowMs)) {
        std::fprintf(stderr, "cannot write the database in %s\n", qPrintable(folder.path()));
        return 1;
    }
    std::printf("database of %d six-sensor devices, a reading a minute for 30 days: written in %.1f s\n",
                StoredDevices, MillisecondsSince(writeStart) / 1000.0);
    ReadingHistory history;
    FillHistory(history, nowMs);
    DatabaseHistorySource source(history);
    source.setDatabase(PathBytes(file));
    std::vector<DeviceAddress> addresses;
    for (int device = 0; device < Devices; ++device)
        addresses.push_back(AddressOf(device));
    source.setAddresses(addresses);
    {
        // The 30-day history's parts, in this thread.
        std::vector<double> readMs, mergeMs, reduceMs, jsonMs;
        const qint64 to = QDateTime::currentMSecsSinceEpoch();
        const qint64 from = to - 30 * Day;
        // The stored lines are read up to this time and this run's own readings follow. The
        // dereference below counts on FillHistory having given device 0 readings.
        const std::optional<qint64> runStart = FirstReadingMs(history, 0);
        for (int i = 0; i < 10; ++i) {
            std::vector<RangeLine> stored;
            std::vector<HistoryLine> lines;
            ChartData chart;
            readMs.push_back(TimeMs([&] {
                // A new reader each time, so the measured read includes opening the database.
                MeasurementReader reader(file.toUtf8());
                if (reader.open())
                    return;
                for (const StoredDevice& device : reader.devices())
                    if (IsStoredDevice(device, AddressOf(0)))
                        stored = reader.lines(device.id, from / 1000, *runStart / 1000, 1200);
            }));
            mergeMs.push_back(TimeMs([&] {
                lines = MergeHistory(0, stored, ReadingHistorySource(history).lines(0, from, to), runStart, from, to);
            }));
            reduceMs.push_back(TimeMs([&] { chart = ReduceForChart(lines, from, to, 1200); }));
            jsonMs.push_back(TimeMs([&] { (void)HistoryJson(1, from, to, chart); }));
        }
        std::printf("30-day history in this thread: database read %.1f ms, merged with this run %.2f ms, "
                    "reduced %.2f ms, JSON %.1f ms (medians)\n",
                    Percentile(readMs, 0.5), Percentile(mergeMs, 0.5), Percentile(reduceMs, 0.5),
                    Percentile(jsonMs, 0.5));
    }
    WebEndpoint web(source);
    Fill(web.board());
    QString error;
    // Port 0 lets the system choose a free one, which is asked for after listening and copied
    // before the driver starts.
    if (!web.listen(ListenAddress{QHostAddress(QHostAddress::LocalHost), 0, {}}, std::nullopt, &error)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
        return 1;
    }
    const quint16 port = web.port();

    std::vector<BenchClock::time_point> ticks;
    QTimer timer;
    // Qt's default coarse timer may be off by 5 percent to save wakeups, which would blur the gaps
    // measured here.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(TickMs);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(BenchClock::now()); });

    // Only the driver thread fills these, and main reads them after the join, so they need no
    // lock. What the browser threads write at the same time is atomic.
    std::vector<double> firstByte, page, fullLoad, month, monthBytes;
    std::atomic<bool> failed{false};
    std::atomic<int> clientRequests{0};
    BenchClock::time_point loadStart, loadEnd;
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The chart's path is built once, so its day stays the same through all rounds; the 30-day
        // path below is built anew in each round and alternates between the two stored devices.
        const std::vector<std::string> files = {"/assets/status.css", "/assets/uPlot.min.css",
                                                "/assets/uPlot.iife.min.js", "/assets/status.js", "/api/v1/devices",
                                                HistoryPath(1, Day, 1200)};
        for (int i = 0; i < rounds; ++i) {
            const auto start = BenchClock::now();
            const Fetched first = Get(port, "/");
            failed = failed || !first.ok;
            firstByte.push_back(first.firstByteMs);
            page.push_back(first.wholeMs);
            for (const std::string& file : files)
                failed = failed || !Get(port, file).ok;
            fullLoad.push_back(MillisecondsSince(start));
            const Fetched history = Get(port, HistoryPath(1 + i % StoredDevices, 30 * Day, 1200));
            failed = failed || !history.ok;
            month.push_back(history.wholeMs);
            monthBytes.push_back(double(history.bytes));
        }

        // 20 browsers with the page open.
        loadStart = BenchClock::now();
        std::vector<std::thread> browsers;
        for (int b = 0; b < 20; ++b) {
            browsers.emplace_back([&, b] {
                // Spreads the browsers over the first two seconds so they do not ask in step. The
                // end is counted from loadStart, so with a load of one second browsers 10 to 19
                // wake too late to ask anything.
                std::this_thread::sleep_for(std::chrono::milliseconds(100 * b));
                const auto end = loadStart + std::chrono::seconds(loadSeconds);
                int round = 0;
                while (BenchClock::now() < end) {
                    failed = failed || !Get(port, "/api/v1/devices").ok;
                    // True in rounds 0, 5, 10 and so on, which the two-second sleeps put about ten
                    // seconds apart.
                    if (round++ % 5 == 0)
                        failed = failed || !Get(port, HistoryPath(1 + b, Day, 1200)).ok;   // the first from the database too
                    clientRequests += 1;
                    std::this_thread::sleep_for(std::chrono::seconds(2));
                }
            });
        }
        for (std::thread& browser : browsers)
            browser.join();
        // A browser sleeps out its last two seconds before it sees the end, so this can be some
        // two seconds past the load time asked for.
        loadEnd = BenchClock::now();
        // Queued, so that quit runs in the main thread's event loop and not in this thread.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    timer.start();
    QCoreApplication::exec();
    driver.join();

    double idleGap = 0, loadGap = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        // A gap counts as load only with both ticks inside the load and as idle only when it ends
        // before it; one that straddles a border is left out. Ticks at 0, 10, 45 and 55 ms give a
        // longest gap of 35, where an undisturbed loop gives about 10.
        const double gap = std::chrono::duration<double, std::milli>(ticks[i] - ticks[i - 1]).count();
        if (ticks[i - 1] >= loadStart && ticks[i] <= loadEnd)
            loadGap = std::max(loadGap, gap);
        else if (ticks[i] < loadStart)
            idleGap = std::max(idleGap, gap);
    }
    std::printf("status page of %d six-sensor devices over HTTP on 127.0.0.1, %d rounds%s\n", Devices, rounds,
                failed ? " (SOME REQUESTS FAILED)" : "");
    std::printf("page: first byte median %.2f ms (99th %.2f), whole page median %.2f ms\n", Percentile(firstByte, 0.5),
                Percentile(firstByte, 0.99), Percentile(page, 0.5));
    std::printf("full load (page, 4 files, devices JSON, a day's chart): median %.2f ms, 99th %.2f ms\n",
                Percentile(fullLoad, 0.5), Percentile(fullLoad, 0.99));
    // 259200 is 6 sensors times the 43 200 minutes of 30 days. It is written into the text, so a
    // change of WriteMonth's span or period has to be made here too.
    std::printf("30-day history from the database, 6 lines of a reading a minute (259200 readings) to 1200 "
                "columns: median %.1f ms, "
                "99th %.1f ms, %.0f bytes\n",
                Percentile(month, 0.5), Percentile(month, 0.99), Percentile(monthBytes, 0.5));
    std::printf("10 ms timer: longest gap %.1f ms while the rounds ran; %.1f ms with 20 browsers for %d s "
                "(%d requests)\n",
                idleGap, loadGap, loadSeconds, clientRequests.load());
    return failed ? 1 : 0;
}
