// Ten thousand polls of twenty thermometers across several midnights, on a
// clock the test moves: every record lands once, in its own day's file, and
// the memory the monitor holds stays where it was.
#include "support/sanitizers.h"
#include "tests/reliability/running_program.h"

#include "log/daily_log.h"
#include "polling/poll_engine.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QTime>
#include <QTimer>

#include <fstream>
#include <map>
#include <string>

namespace {

constexpr int Devices = 20;
constexpr int Polls = 10'000;
constexpr int WarmUpPolls = 500;
constexpr qint64 MsPerQuery = 100;       // what each query costs on the clock
constexpr qint64 MsBetweenPolls = 10'000;

// Wall time moved by the test only; kept in UTC so no time-zone rule moves it.
class SteppedClock final : public Clock {
public:
    explicit SteppedClock(const QDateTime& start) : ms_(start.toMSecsSinceEpoch()) {}
    QDateTime Now() const override { return QDateTime::fromMSecsSinceEpoch(ms_, Qt::UTC); }
    void Advance(qint64 ms) { ms_ += ms; }

private:
    qint64 ms_;
};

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
    explicit InstantThermometers(SteppedClock& clock) : clock_(clock) {}

    void Ask(int device, QueryKind kind, const Text& host, const Text&, const QByteArray& oid, int,
             Done done) override
    {
        clock_.Advance(MsPerQuery);
        const int generation = ++generation_[std::size_t(device)];
        QTimer::singleShot(0, &context_, [this, device, generation, value = Value(device, kind, host, oid),
                                          done = std::move(done)] {
            if (generation == generation_[std::size_t(device)])
                done(QueryReply{value, std::nullopt});
        });
    }
    void Cancel(int device) override { ++generation_[std::size_t(device)]; }
    void Shutdown() override
    {
        for (int& generation : generation_)
            ++generation;
    }

    int poll = 0;

private:
    Text Value(int device, QueryKind kind, const Text& host, const QByteArray& oid)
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

    SteppedClock& clock_;
    QObject context_;
    std::array<int, TableSize> generation_{};
    std::array<int, TableSize> valuesInTurn_{};
};

class PlainGrid final : public CellGrid {
public:
    void SetCell(int column, int row, const Text& text) override { cells_[row][column] = text; }
    Text Cell(int column, int row) const override { return cells_[row][column]; }
    void RepaintNow() override {}

private:
    std::array<std::array<Text, GridColumns>, TableSize> cells_{};
};

class QuietShell final : public AppShell {
public:
    void ShowMessage(const QString& text, MessageIcon) override { messages << text; }
    void SetTimerEnabled(bool) override {}
    void SetClientActive(bool) override {}
    void RequestTerminate() override { terminate = true; }
    bool TerminateRequested() const override { return terminate; }
    void SetCaption(const QString&) override {}
    void ProcessMessages() override {}

    QStringList messages;
    bool terminate = false;
};

// Counts the records asked for, by the day the clock shows, and hands them
// on to the real log.
class CountingLog final : public LogStep {
public:
    CountingLog(LogStep& log, const Clock& clock) : log_(log), clock_(clock) {}
    bool WriteLogRecord(const MonitorState& state, const ReadingSlots& readings) override
    {
        ++perDay[clock_.Now().date()];
        return log_.WriteLogRecord(state, readings);
    }
    std::map<QDate, int> perDay;

private:
    LogStep& log_;
    const Clock& clock_;
};

// The resident memory of this process, in KiB.
long ResidentKiB()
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

    MonitorState state;
    for (int i = 0; i < Devices; ++i) {
        state.DeviceTable[HostField][i] = QByteArray::number(i);
        state.DeviceTable[CommunityField][i] = "public";
        state.DeviceTable[PortField][i] = "161";
    }
    state.DeviceCount = state.LoadedDeviceCount = Devices;
    state.PollPeriodTicks = 1;

    // Noon before a leap day: the polls run to the evening of 1 March.
    SteppedClock clock(QDateTime(QDate(2024, 2, 27), QTime(12, 0), Qt::UTC));
    const QLocale hungarian(QLocale::Hungarian, QLocale::Hungary);
    QuietShell shell;
    DailyLog log(dir.path(), state, clock, shell, hungarian);
    CountingLog counted(log, clock);
    InstantThermometers thermometers(clock);
    PlainGrid grid;
    PollEngine engine(state, thermometers, grid, shell, counted, &clock);
    bool finished = false;
    QObject::connect(&engine, &PollEngine::PollFinished, [&] { finished = true; });
    QObject::connect(&engine, &PollEngine::DeviceError, [&](int, const QString& text) { shell.messages << text; });

    log.CreateTodaysFile();
    long warmKiB = 0;
    for (int poll = 0; poll < Polls; ++poll) {
        if (poll == WarmUpPolls)
            warmKiB = ResidentKiB();
        thermometers.poll = poll;
        finished = false;
        engine.Timer1Timer();
        // Every answer is already on its way, so the loop never waits idle.
        const QDeadlineTimer deadline(10000);
        while (!finished && engine.IsPolling() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        clock.Advance(MsBetweenPolls);
        ASSERT_TRUE(finished) << "poll " << poll;
        ASSERT_EQ(engine.State(), PollState::Counting) << "poll " << poll;
    }
    const long endKiB = ResidentKiB();
    ::testing::Test::RecordProperty("resident_kib_after_warm_up", std::to_string(warmKiB));
    ::testing::Test::RecordProperty("resident_kib_at_end", std::to_string(endKiB));
    EXPECT_TRUE(shell.messages.isEmpty()) << shell.messages.join('\n').toStdString();

    EXPECT_EQ(counted.perDay.size(), 4u) << "three midnights";
    // Day by day, in order, every record is where it belongs.
    int poll = 0, device = 0;
    QStringList expectedFiles;
    for (const auto& [day, count] : counted.perDay) {
        const QString dateText = day.toString("yyyy. MM. dd.");
        SCOPED_TRACE(dateText.toStdString());
        expectedFiles << dateText + "txt";
        const std::vector<QByteArray> records = LogRecords(ReadBytes(dir.filePath("Adatok/" + dateText + "txt")));
        ASSERT_EQ(int(records.size()), count);
        QTime last(0, 0);
        for (const QByteArray& record : records) {
            const QList<QByteArray> fields = record.split(';');
            ASSERT_EQ(fields.size(), 2 + KindOf(device).values) << record.toStdString();
            ASSERT_EQ(fields[0], dateText.toLatin1()) << record.toStdString();
            const QTime time = QTime::fromString(QString::fromLatin1(fields[1]), "H:mm:ss");
            ASSERT_TRUE(time.isValid()) << record.toStdString();
            ASSERT_GE(time, last) << record.toStdString();
            last = time;
            ASSERT_EQ(fields[2], QByteArray::number(poll)) << record.toStdString();
            ASSERT_EQ(fields[3], QByteArray::number(device)) << record.toStdString();
            if (++device == Devices) {
                device = 0;
                ++poll;
            }
        }
    }
    EXPECT_EQ(poll, Polls) << "every record of every poll";
    EXPECT_EQ(QDir(dir.filePath("Adatok")).entryList(QDir::Files, QDir::Name), expectedFiles);

    // The files grow on disk, not in the monitor.
    if (ResidentSizeIsMeaningful) {
        EXPECT_LT(endKiB - warmKiB, 2 * 1024) << "from " << warmKiB << " KiB to " << endKiB << " KiB";
    }
}
