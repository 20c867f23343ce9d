// The page's history read through the measurement database: earlier runs'
// readings found by the device's address, this run's from memory, and the
// event loop free while the database is read.
#include "storage/database_history_source.h"
#include "storage/measurement_db.h"
#include "storage/turn_record.h"
#include "web/web_endpoint.h"
#include "web_exchange.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>

namespace {

constexpr qint64 Minute = 60;
constexpr qint64 Day = 86400;
// Seconds between the stored polls, as for the other constants here.
constexpr qint64 Period = 300;

// Now, to the minute, for every case.
const qint64 Now = QDateTime::currentSecsSinceEpoch() / Minute * Minute;
// The earlier run ended an hour ago; this one began ten minutes ago.
const qint64 EarlierRunEnd = Now - 3600;
// That leaves 50 minutes without readings between the two runs, the gap the cases look for.
const qint64 RunStart = Now - 10 * Minute;

// The port is the same for all, so host and community alone tell the devices apart.
DeviceAddress Address(const char* host, const char* community)
{
    return DeviceAddress{host, community, "161"};
}

// Stores first for sensor 1 and second for sensor 2. The turn carries the device's address beside
// its line, which is what lets a later run find it at another line.
StoredTurn Turn(qint64 at, int line, const DeviceAddress& address, double first, double second)
{
    StoredTurn turn;
    turn.at = at;
    turn.line = line;
    turn.host = QString::fromUtf8(address.host);
    turn.port = QString::fromUtf8(address.port);
    turn.communityTag = CommunityTag(address.community);
    turn.outcome = TurnOutcome::Answered;
    turn.name = QStringLiteral("Szerverszoba");
    turn.model = QStringLiteral("Dravon5-2");
    turn.generation = QStringLiteral("new");
    turn.readings = {{1, false, QStringLiteral("Bent"), first}, {2, false, QStringLiteral("Kint"), second}};
    return turn;
}

// A line's values by the times of the answer, in seconds.
std::vector<std::pair<double, QJsonValue>> Points(const QJsonObject& history, int sensor)
{
    std::vector<std::pair<double, QJsonValue>> points;
    const QJsonArray times = history["times"].toArray();
    for (const QJsonValue& series : history["series"].toArray()) {
        if (series["sensor"].toInt() != sensor)
            continue;
        const QJsonArray values = series["values"].toArray();
        // Values pair with times by position; nulls are kept, since they mark the gaps.
        for (qsizetype i = 0; i < values.size() && i < times.size(); ++i)
            points.emplace_back(times[i].toDouble(), values[i]);
    }
    return points;
}

// Duplicates collapse and gaps drop out: an hour of constant 20.5 becomes one element, and a
// reading taken from the wrong device shows as an extra one.
std::set<double> Values(const std::vector<std::pair<double, QJsonValue>>& points)
{
    std::set<double> values;
    for (const auto& [at, value] : points)
        if (!value.isNull())
            values.insert(value.toDouble());
    return values;
}

// A month of the earlier runs every five minutes: "10.0.0.1" with the
// community "public" on the first line of "ip.ini" then, and "10.0.0.2"
// with another community on the second.
class WebHistoryTest : public ::testing::Test {
protected:
    // Written once for the whole suite: 30 days at 300 s, both ends included, make 8641 polls. One
    // transaction holds them all, which spares a commit for each.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        MeasurementDb db(file().toUtf8(), 900, 2000);
        ASSERT_FALSE(db.open());
        ASSERT_FALSE(db.connection().execute("BEGIN"));
        for (qint64 at = EarlierRunEnd - 30 * Day; at <= EarlierRunEnd; at += Period) {
            // The 99.0 is a decoy: it shares its host with a device of this run but not its
            // community, so it must not turn up in any answer.
            const StoredPoll poll{at, int(Period),
                                  {Turn(at, 0, Address("10.0.0.1", "public"), 20.5, -3.5),
                                   Turn(at, 1, Address("10.0.0.2", "masik"), 99.0, 99.0)}};
            ASSERT_FALSE(db.write(poll));
        }
        ASSERT_FALSE(db.connection().execute("COMMIT"));
    }
    static void TearDownTestSuite() { delete dir; }
    static QString file() { return dir->filePath(QStringLiteral("meresek.sqlite")); }

    // This run: "10.0.0.2" with the community "public" on the first line
    // (a device the database never had) and "10.0.0.1" on the second, both
    // read every minute for the last ten minutes.
    void SetUp() override
    {
        // Eleven readings for each sensor, both ends included. The values differ from the stored
        // 20.5 and -3.5, so a value alone tells which run it came from.
        for (qint64 at = RunStart; at <= Now; at += Minute) {
            history.add({0, 1, SensorKind::Temperature}, at, 21.0);
            history.add({1, 1, SensorKind::Temperature}, at, 25.0);
            history.add({1, 2, SensorKind::Temperature}, at, -1.0);
        }
        source.setDatabase(PathBytes(file()));
        source.setAddresses({Address("10.0.0.2", "public"), Address("10.0.0.1", "public")});
        endpoint = std::make_unique<WebEndpoint>(source);
        endpoint->board().configure({"10.0.0.2", "10.0.0.1"}, 60);
        QString error;
        ASSERT_TRUE(endpoint->listen(ListenAddress{QHostAddress(QHostAddress::LocalHost), 0, {}}, std::nullopt, &error))
            << error.toStdString();
    }

    QJsonObject pageHistory(int line, qint64 span, int columns = 800)
    {
        const QByteArray path = "/api/v1/devices/" + QByteArray::number(line) + "/history?from="
                                + QByteArray::number(Now - span) + "&to=" + QByteArray::number(Now)
                                + "&columns=" + QByteArray::number(columns);
        Exchange exchange(endpoint->port(), Request("GET", path));
        const std::optional<Answer> answer = exchange.wait();
        EXPECT_TRUE(answer && answer->status == 200) << path.toStdString();
        EXPECT_EQ(answer ? answer->field("X-Frame-Options") : QByteArray(), "DENY");
        return answer ? JsonOf(*answer) : QJsonObject();
    }

    static inline QTemporaryDir* dir = nullptr;
    // Members are destroyed in reverse order: the endpoint goes before the source it was given,
    // and the source before this history.
    ReadingHistory history;
    DatabaseHistorySource source{history};
    std::unique_ptr<WebEndpoint> endpoint;
};

TEST_F(WebHistoryTest, AnEarlierRunsReadingsOfTheDeviceAtAnotherLineComeBeforeThisRunsWithAGap)
{
    // Two hours back from Now take in the last hour of the earlier run, the 50 minutes of nothing
    // and the ten minutes of this run.
    const QJsonObject history = pageHistory(2, 2 * 3600);
    const auto points = Points(history, 1);
    EXPECT_EQ(Values(points), (std::set<double>{20.5, 25.0}));
    EXPECT_EQ(Values(Points(history, 2)), (std::set<double>{-3.5, -1.0}));
    // The database up to the end of the earlier run, a gap, then this run.
    qsizetype lastStored = -1;
    qsizetype firstRun = -1;
    // Finds the last stored value and the first of this run. A null converts to 0 and so matches
    // neither.
    for (qsizetype i = 0; i < qsizetype(points.size()); ++i) {
        if (points[std::size_t(i)].second.toDouble() == 20.5)
            lastStored = i;
        if (firstRun < 0 && points[std::size_t(i)].second.toDouble() == 25.0)
            firstRun = i;
    }
    ASSERT_GE(lastStored, 0);
    // At least one point must lie between the two, or there would be no room for the null checked
    // next.
    ASSERT_GT(firstRun, lastStored + 1);
    EXPECT_TRUE(points[std::size_t(lastStored + 1)].second.isNull());
    EXPECT_LE(points[std::size_t(lastStored)].first, double(EarlierRunEnd));
    EXPECT_GE(points.front().first, double(Now - 2 * 3600));
    // Exact equality holds because Now is cut to the minute, and RunStart with it.
    EXPECT_EQ(points[std::size_t(firstRun)].first, double(RunStart));
}

TEST_F(WebHistoryTest, ADeviceTheDatabaseNeverHadShowsThisRunAlone)
{
    // The database's device of that host has another community.
    const QJsonObject history = pageHistory(1, 2 * 3600);
    EXPECT_EQ(Values(Points(history, 1)), std::set<double>{21.0});
    EXPECT_EQ(Points(history, 1).front().first, double(RunStart));
    // This run has just sensor 1 for this device; a second series could come from the database
    // alone.
    EXPECT_EQ(history["series"].toArray().size(), 1);
}

TEST_F(WebHistoryTest, ADatabaseThatCannotBeReadShowsThisRunAlone)
{
    QTemporaryDir other;
    const QString notDatabase = other.filePath(QStringLiteral("meresek.sqlite"));
    QFile text(notDatabase);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Long enough to be a database file, but without the header SQLite looks for.
    text.write(QByteArray(4096, 'x'));
    text.close();
    const QString newer = other.filePath(QStringLiteral("ujabb.sqlite"));
    ASSERT_TRUE(QFile::copy(file(), newer));
    {
        // The block closes this connection before the source is given the file.
        SqliteConnection db;
        ASSERT_FALSE(db.open(newer.toUtf8(), false, 2000));
        ASSERT_FALSE(db.execute("UPDATE schema_version SET version = 99"));
    }
    // A missing file, one that is no database, one with a schema version of 99, and a directory.
    // Each must still give a 200 with this run's readings.
    for (const QString& file : {other.filePath(QStringLiteral("nincs.sqlite")), notDatabase, newer, other.path()}) {
        SCOPED_TRACE(file.toStdString());
        source.setDatabase(PathBytes(file));
        const QJsonObject history = pageHistory(2, 2 * 3600);
        EXPECT_EQ(Values(Points(history, 1)), std::set<double>{25.0});
        EXPECT_EQ(Points(history, 1).front().first, double(RunStart));
    }
}

TEST_F(WebHistoryTest, TheEventLoopTurnsWhileAMonthIsRead)
{
    // Ticks whenever the event loop is free; counted while the database is
    // being read for the history.
    int ticksWhileReading = 0;
    QTimer ticks;
    // An interval of 0 fires on each turn of the event loop, so a read that blocked the loop would
    // leave the count at 0.
    ticks.setInterval(0);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (source.waiting() > 0)
            ++ticksWhileReading;
    });
    ticks.start();
    const QJsonObject history = pageHistory(2, 30 * Day, 4000);
    ticks.stop();
    EXPECT_GT(ticksWhileReading, 0);
    EXPECT_EQ(Values(Points(history, 1)), (std::set<double>{20.5, 25.0}));
    EXPECT_EQ(source.waiting(), 0);
}

// The database-backed source's answers, held until the case lets them go.
class HeldSource final : public HistorySource {
public:
    // Keeps a reference: inner must outlive this object.
    explicit HeldSource(const HistorySource& inner) : inner_(inner) {}
    void read(int device, qint64 fromMs, qint64 toMs, int columns, LinesRead done, Abandoned abandoned) const override
    {
        abandonments.push_back(abandoned);
        // The inner source reads for real; what is held back is the delivery. Calling an entry of
        // held hands its lines to the endpoint.
        inner_.read(
            device, fromMs, toMs, columns,
            [this, done](std::vector<HistoryLine> lines) { held.push_back([done, lines] { done(lines); }); },
            std::move(abandoned));
    }
    // Filled as reads finish, while abandonments is filled as they are asked for. Entries stay
    // after they are called, so the sizes count all reads so far.
    mutable std::vector<std::function<void()>> held;
    mutable std::vector<Abandoned> abandonments;

private:
    const HistorySource& inner_;
};

TEST_F(WebHistoryTest, AClientGoneBeforeItsAnswerIsReadyLeavesTheServerServing)
{
    // Declared before the server, so it is destroyed after it.
    HeldSource held(source);
    WebEndpoint server(held);
    server.board().configure({"10.0.0.2", "10.0.0.1"}, 60);
    ASSERT_TRUE(server.listen(ListenAddress{QHostAddress(QHostAddress::LocalHost), 0, {}}, std::nullopt, nullptr));
    const QByteArray request = "GET /api/v1/devices/2/history?from=" + QByteArray::number(Now - 30 * Day)
                               + "&to=" + QByteArray::number(Now) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; }, 5000));
        client.write(request);
        // The read is done but its answer held, so the client leaves exactly between the two.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !held.held.empty(); }, 10000));
        client.abort();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 5000));
    // Delivers the answer to a connection that is gone: the server must drop it without harm.
    held.held.front()();

    // The next client is answered as ever.
    Exchange next(server.port(), Request("GET", "/api/v1/devices/2/history?from=" + QByteArray::number(Now - 7200)
                                                    + "&to=" + QByteArray::number(Now)));
    // The first client's entry is still in the list, so the second read makes it two, and back()
    // is the new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.held.size() == 2; }, 10000));
    held.held.back()();
    const std::optional<Answer> answer = next.wait();
    ASSERT_TRUE(answer);
    EXPECT_EQ(Values(Points(JsonOf(*answer), 1)), (std::set<double>{20.5, 25.0}));
}

// A history request from a client bound to a loopback address of its own.
std::unique_ptr<QTcpSocket> AskFrom(const char* address, quint16 port, const QByteArray& request)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QString::fromLatin1(address)));
    QTcpSocket* raw = socket.get();
    // The lambda holds the raw pointer because the unique_ptr is moved to the caller. The socket
    // is also the context object, so the connection ends with it.
    QObject::connect(raw, &QTcpSocket::connected, raw, [raw, request] { raw->write(request); });
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

TEST_F(WebHistoryTest, ReadsAreBoundedPerClientAndGiveUpWhenTheirClientLeaves)
{
    HeldSource held(source);
    WebEndpoint server(held);
    server.board().configure({"10.0.0.2", "10.0.0.1"}, 60);
    ASSERT_TRUE(server.listen(ListenAddress{QHostAddress(QHostAddress::LocalHost), 0, {}}, std::nullopt, nullptr));
    const QByteArray request = "GET /api/v1/devices/2/history?from=" + QByteArray::number(Now - 7200) + "&to="
                               + QByteArray::number(Now) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

    // One address holds its share of the reads...
    std::vector<std::unique_ptr<QTcpSocket>> first;
    // No answer is let go here, so each of these reads keeps its place taken.
    for (int i = 0; i < WebEndpoint::MaxHistoryReadsPerClient; ++i)
        first.push_back(AskFrom("127.0.0.2", server.port(), request));
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(held.held.size()) == WebEndpoint::MaxHistoryReadsPerClient; }, 10000));
    // ...and its next request is told when to come back, at once.
    const std::unique_ptr<QTcpSocket> more = AskFrom("127.0.0.2", server.port(), request);
    QByteArray refused;
    // The answer may come in pieces, so each check appends what has arrived before it looks for
    // the end of the head.
    ASSERT_TRUE(QTest::qWaitFor([&] { refused += more->readAll(); return refused.contains("\r\n\r\n"); }, 10000));
    EXPECT_TRUE(refused.startsWith("HTTP/1.1 503 ")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("\r\nRetry-After: 1\r\n")) << refused.toStdString();

    // Another address is read all the same.
    const std::unique_ptr<QTcpSocket> other = AskFrom("127.0.0.3", server.port(), request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(held.held.size()) == WebEndpoint::MaxHistoryReadsPerClient + 1; },
                                10000));

    // A client that leaves gives its read up: it is skipped or cut short,
    // and its place is free for the next.
    EXPECT_FALSE(held.abandonments.front()());
    first.front()->abort();
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.abandonments.front()(); }, 5000));
    // The place is given back when the read is answered, not when the client leaves: of the
    // maximum plus one under way, the maximum remain.
    held.held.front()();
    EXPECT_EQ(server.historyReads(), WebEndpoint::MaxHistoryReadsPerClient);
    const std::unique_ptr<QTcpSocket> again = AskFrom("127.0.0.2", server.port(), request);
    EXPECT_TRUE(QTest::qWaitFor([&] { return int(held.held.size()) == WebEndpoint::MaxHistoryReadsPerClient + 2; },
                                10000));
    // Starts at 1 because entry 0 was delivered above; the rest bring the count down to 0.
    for (std::size_t i = 1; i < held.held.size(); ++i)
        held.held[i]();
    EXPECT_EQ(server.historyReads(), 0);
}

TEST_F(WebHistoryTest, AReadAbandonedBeforeItStartsIsNotMadeButStillAnswered)
{
    DatabaseHistorySource own(history);
    own.setDatabase(PathBytes(file()));
    own.setAddresses({Address("10.0.0.2", "public"), Address("10.0.0.1", "public")});
    // Empty until the callback runs, which tells an answer without lines from no answer at all.
    std::optional<std::vector<HistoryLine>> read;
    // Devices count from 0 and times are in milliseconds here, unlike in the page's paths. The
    // last argument reports the read as abandoned from the start.
    own.read(1, (Now - 30 * Day) * 1000, Now * 1000, 4000, [&](std::vector<HistoryLine> lines) { read = lines; },
             [] { return true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return read.has_value(); }, 10000));
    // Only this run's part, from memory: nothing of the month before it.
    for (const HistoryLine& line : *read)
        for (const HistoryPoint& point : line.points) {
            // NaN marks a gap, whose time is not a reading's, so it is left out of the check.
            if (!std::isnan(point.value)) {
                EXPECT_GE(point.msecs, RunStart * 1000);
            }
        }
}

TEST_F(WebHistoryTest, AReadUnderWayWhenTheSourceGoesIsDropped)
{
    auto own = std::make_unique<DatabaseHistorySource>(history);
    own->setDatabase(PathBytes(file()));
    own->setAddresses({Address("10.0.0.2", "public"), Address("10.0.0.1", "public")});
    bool called = false;
    // Without an abandonment check, destroying the source is what has to stop this read from being
    // answered.
    own->read(1, (Now - 30 * Day) * 1000, Now * 1000, 4000, [&](std::vector<HistoryLine>) { called = true; }, {});
    // The event loop has not turned since the call, so the read still counts as waiting.
    EXPECT_EQ(own->waiting(), 1);
    own.reset();
    // Gives a delivery already queued its chance to run: without this turn the check below would
    // pass even if one were pending.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

}  // namespace
