// Ten thousand polls of twenty thermometers across several midnights, on a
// clock the test moves: every record lands once, in its own day's file, and
// the memory the monitor holds stays where it was.
#include "tests/reliability/running_program.h"
#include "tests/support/sanitizers.h"
#include "tests/support/test_clock.h"

#include "log/daily_log.h"
#include "polling/poll_engine.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTime>
#include <QTimer>

#include <fstream>
#include <map>
#include <set>
#include <string>

namespace {

constexpr int Devices = 20;
constexpr int Polls = 10'000;
constexpr int WarmUpPolls = 500;
constexpr qint64 MsPerQuery = 100;       // what each query costs on the clock
constexpr qint64 MsBetweenPolls = 10'000;

struct Kind {
    const char* marker;
    const char* objectId;
    int values;   // in a record
};
// Each model in each generation, in turn along the device table.
const Kind Kinds[] = {
    {"<Dravon5-2>", "1.3.6.1.4.1.17095.1.2", 2}, {"<Dravon5-2>", "1.3.6.1.4.1.43007.1.2", 2},
    {"<Dravon5-4>", "1.3.6.1.4.1.17095.1.4", 4}, {"<Dravon5-4>", "1.3.6.1.4.1.43007.1.4", 4},
    {"<Dravon5-6>", "1.3.6.1.4.1.17095.1.6", 6}, {"<Dravon5-6>", "1.3.6.1.4.1.43007.1.6", 6},
    {"<Dravon5-RH>", "1.3.6.1.4.1.17095.1.9", 3}, {"<Dravon5-RH>", "1.3.6.1.4.1.43007.1.9", 3},
};

const Kind& KindOf(int device)
{
    return Kinds[device % std::size(Kinds)];
}

// Thermometers that answer at once: each reply is handed over on the next
// pass of the event loop. The first value of a device's turn is the poll's
// number and the second the device's, so every record says where it came
// from.
class InstantThermometers final : public DeviceQueries {
public:
    explicit InstantThermometers(TestClock& clock) : clock_(clock) {}

    void ask(int device, QueryKind kind, const Text& host, const Text&, const QByteArray& oid, int,
             Done done) override
    {
        clock_.advance(MsPerQuery);
        const int generation = ++generation_[std::size_t(device)];
        QTimer::singleShot(0, &context_, [this, device, generation, value = value(device, kind, host, oid),
                                          done = std::move(done)] {
            if (generation == generation_[std::size_t(device)])
                done(QueryReply{value, std::nullopt, {}, {}});
        });
    }
    void cancel(int device) override { ++generation_[std::size_t(device)]; }
    void shutdown() override
    {
        for (int& generation : generation_)
            ++generation;
    }

    int poll = 0;

private:
    Text value(int device, QueryKind kind, const Text& host, const QByteArray& oid)
    {
        int& valuesInTurn = valuesInTurn_[std::size_t(device)];
        if (kind == QueryKind::Tenths) {
            switch (valuesInTurn++) {
            case 0:
                return QByteArray::number(poll);
            case 1:
                return host;
            default:
                return "21,5";
            }
        }
        const Kind& model = KindOf(host.toInt());
        if (oid == "1.3.6.1.2.1.1.5.0") {
            valuesInTurn = 0;
            return "Homero " + host;
        }
        if (oid == "1.3.6.1.2.1.1.1.0")
            return Text("Dravon5 thermometer ") + model.marker;
        if (oid == "1.3.6.1.2.1.1.2.0")
            return model.objectId;
        return "Szenzor";
    }

    TestClock& clock_;
    QObject context_;
    std::array<int, TableSize> generation_{};
    std::array<int, TableSize> valuesInTurn_{};
};

// The resident memory of this process, in KiB.
long SoakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

} // namespace

TEST(MidnightSoak, TenThousandPollsKeepEveryRecordOnceInItsDaysFileAndMemoryFlat)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("Adatok"));

    std::vector<DeviceAddress> devices;
    for (int i = 0; i < Devices; ++i)
        devices.push_back({QByteArray::number(i), "public", "161"});

    // Noon before a leap day: the polls run to the evening of 1 March.
    TestClock clock(QDateTime(QDate(2024, 2, 27), QTime(12, 0), Qt::UTC));
    const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
    DailyLog log(PathBytes(dir.path()), clock, hungarian);
    InstantThermometers thermometers(clock);
    PollEngine engine(thermometers, clock);
    engine.setDevices(devices);
    // Counts the records by the day of the turn they were asked for, and
    // hands them on to the real log.
    std::map<QDate, int> perDay;
    QStringList messages;
    engine.setRecordWriter([&](const DeviceTurn& turn) {
        ++perDay[turn.at.date()];
        const std::optional<QString> failure = log.writeRecord(turn);
        if (failure)
            messages << *failure;
        return !failure;
    });
    bool finished = false;
    QObject::connect(&engine, &PollEngine::pollFinished, [&] { finished = true; });
    QObject::connect(&engine, &PollEngine::recordReady, [&](const DeviceTurn& turn) {
        if (!turn.error.isEmpty())
            messages << turn.error;
    });

    log.createTodaysFile();
    long warmKiB = 0;
    for (int poll = 0; poll < Polls; ++poll) {
        if (poll == WarmUpPolls)
            warmKiB = SoakResidentKiB();
        thermometers.poll = poll;
        finished = false;
        engine.startPoll();
        // Every answer is already on its way, so the loop never waits idle.
        const QDeadlineTimer deadline(10000);
        while (!finished && engine.isPolling() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        clock.advance(MsBetweenPolls);
        ASSERT_TRUE(finished) << "poll " << poll;
        ASSERT_EQ(engine.state(), PollState::Counting) << "poll " << poll;
    }
    const long endKiB = SoakResidentKiB();
    ::testing::Test::RecordProperty("resident_kib_after_warm_up", std::to_string(warmKiB));
    ::testing::Test::RecordProperty("resident_kib_at_end", std::to_string(endKiB));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    EXPECT_EQ(perDay.size(), 4u) << "three midnights";
    // Day by day every record is in the file of the day its turn ended, dated
    // so, once, and in the order of the polls and of the device table. The
    // devices of a poll are asked at once and a record carries the moment
    // its turn ended, so within a poll the times need not rise; no record
    // of a poll is older than one of the poll before.
    std::set<std::pair<int, int>> seen;
    std::map<int, std::pair<QDateTime, QDateTime>> pollSpan;   // earliest and latest record
    QStringList expectedFiles;
    for (const auto& [day, count] : perDay) {
        const QString dateText = day.toString("yyyy. MM. dd.");
        SCOPED_TRACE(dateText.toStdString());
        expectedFiles << dateText + "txt";
        const std::vector<QByteArray> records = LogRecords(ReadBytes(dir.filePath("Adatok/" + dateText + "txt")));
        ASSERT_EQ(int(records.size()), count);
        std::pair<int, int> last{-1, -1};
        for (const QByteArray& record : records) {
            const QList<QByteArray> fields = record.split(';');
            ASSERT_GE(fields.size(), 4) << record.toStdString();
            const std::pair<int, int> place{fields[2].toInt(), fields[3].toInt()};
            ASSERT_EQ(fields.size(), 2 + KindOf(place.second).values) << record.toStdString();
            ASSERT_EQ(fields[0], dateText.toLatin1()) << record.toStdString();
            const QTime time = QTime::fromString(QString::fromLatin1(fields[1]), "H:mm:ss");
            ASSERT_TRUE(time.isValid()) << record.toStdString();
            ASSERT_GT(place, last) << record.toStdString();
            last = place;
            ASSERT_TRUE(seen.insert(place).second) << "twice: " << record.toStdString();
            const QDateTime at(day, time, Qt::UTC);
            auto [span, added] = pollSpan.try_emplace(place.first, at, at);
            span->second.first = std::min(span->second.first, at);
            span->second.second = std::max(span->second.second, at);
        }
    }
    EXPECT_EQ(int(seen.size()), Polls * Devices) << "every record of every poll";
    for (const auto& [poll, span] : pollSpan) {
        if (const auto before = pollSpan.find(poll - 1); before != pollSpan.end()) {
            ASSERT_GE(span.first, before->second.second) << "poll " << poll;
        }
    }
    EXPECT_EQ(QDir(dir.filePath("Adatok")).entryList({QStringLiteral("*txt")}, QDir::Files, QDir::Name), expectedFiles);

    // The files grow on disk, not in the monitor.
    if (ResidentSizeIsMeaningful) {
        EXPECT_LT(endKiB - warmKiB, 2 * 1024) << "from " << warmKiB << " KiB to " << endKiB << " KiB";
    }
}
