// A program that keeps no history in memory reads its charts from the
// database and from the turns its writer has not written yet: every
// reading of this run once, up to the poll under way, without a gap.
#include "storage/database_history_source.h"
#include "storage/history_merge.h"
#include "storage/measurement_db.h"
#include "storage/turn_record.h"
#include "store_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <cmath>
#include <map>
#include <string>

namespace {

constexpr int UnwrittenDevice = 2;
const DeviceAddress UnwrittenAddress{"10.0.0.1", "public", "161"};
const DeviceAddress Other{"10.0.0.2", "public", "161"};

// The lines as "T1 Bent: 1000=11 4999=gap …", one a line.
std::string ShownLines(const std::vector<HistoryLine>& lines)
{
    std::string text;
    for (const HistoryLine& line : lines) {
        text += (line.key.kind == SensorKind::Humidity ? "H" : "T") + std::to_string(line.key.sensor) + ' '
                + line.sensorName.toStdString() + ':';
        for (const HistoryPoint& point : line.points)
            text += ' ' + std::to_string(point.msecs) + '='
                    + (std::isnan(point.value) ? std::string("gap") : std::to_string(int(point.value)));
        text += '\n';
    }
    return text;
}

StoredTurn TurnOf(const DeviceAddress& address, qint64 at, std::optional<double> first, std::optional<double> second)
{
    StoredTurn turn = AnsweredTurn(at, 0, QString::fromLatin1(address.host), first, second);
    turn.communityTag = CommunityTag(address.community);
    return turn;
}

StoredTurn SilentTurn(const DeviceAddress& address, qint64 at)
{
    StoredTurn turn;
    turn.at = at;
    turn.host = QString::fromLatin1(address.host);
    turn.port = QString::fromLatin1(address.port);
    turn.communityTag = CommunityTag(address.community);
    turn.outcome = TurnOutcome::Silent;
    return turn;
}

TEST(UnwrittenLines, TheDevicesTurnsAsLinesAMissingValueOrASilentTurnAGap)
{
    const StoredTurn first = TurnOf(UnwrittenAddress, 10, 21, 31);
    const StoredTurn others = TurnOf(Other, 10, 99, 99);
    const StoredTurn missing = TurnOf(UnwrittenAddress, 20, 22, std::nullopt);
    const StoredTurn silent = SilentTurn(UnwrittenAddress, 30);
    const StoredTurn last = TurnOf(UnwrittenAddress, 40, 24, 34);
    const StoredTurn late = TurnOf(UnwrittenAddress, 50, 25, 35);
    EXPECT_EQ(ShownLines(UnwrittenLines(UnwrittenDevice, UnwrittenAddress, {&first, &others, &missing, &silent, &last, &late}, 10000, 40000)),
              "T1 Bent: 10000=21 20000=22 30000=gap 40000=24\n"
              "T2 Kint: 10000=31 20000=gap 30000=gap 40000=34\n");
}

struct UnwrittenCase {
    const char* name;
    qint64 fromMs;
    qint64 toMs;
    const char* expected;
};

class MergeUnwrittenTest : public ::testing::TestWithParam<UnwrittenCase> {};

TEST_P(MergeUnwrittenTest, TheDatabaseThenWhatItHasNotGotOnEachLineOnce)
{
    // The database up to 5 s; the writer's queue from 4 s (a poll written
    // while the database was read is in both), a line of its own.
    const std::vector<RangeLine> stored{
        {1, false, QStringLiteral("Régi"), {{1000, 11}, {3000, std::nan("")}, {4000, 14}, {5000, 15}}}};
    const std::vector<HistoryLine> unwritten{{{UnwrittenDevice, 1, SensorKind::Temperature}, "Bent", {{4000, 14}, {5000, 15}, {6000, 16}}},
                                             {{UnwrittenDevice, 3, SensorKind::Temperature}, "Kint", {{6000, 30}}}};
    const UnwrittenCase& c = GetParam();
    EXPECT_EQ(ShownLines(MergeUnwritten(UnwrittenDevice, stored, unwritten, c.fromMs, c.toMs)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Spans, MergeUnwrittenTest,
    ::testing::Values(UnwrittenCase{"Whole", 0, 10000,
                                    "T1 Bent: 1000=11 3000=gap 4000=14 5000=15 6000=16\n"
                                    "T3 Kint: 6000=30\n"},
                      UnwrittenCase{"Edges", 3500, 5500,
                                    "T1 Bent: 4000=14 5000=15\n"
                                    "T3 Kint:\n"},
                      UnwrittenCase{"OnlyTheQueue", 5500, 10000,
                                    "T1 Bent: 6000=16\n"
                                    "T3 Kint: 6000=30\n"}),
    [](const ::testing::TestParamInfo<UnwrittenCase>& info) { return std::string(info.param.name); });

// Polls every 10 s: the first three in the database, the third also still
// waiting to be told written, the fourth handed to the writer, the fifth
// under way (its turn recorded, the poll not ended).
class UnwrittenSourceTest : public ::testing::Test {
protected:
    static constexpr qint64 T0 = 1'800'000'000;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MeasurementDb db(file(), 900, 2000);
        ASSERT_FALSE(db.open());
        for (int poll = 0; poll < 3; ++poll)
            ASSERT_FALSE(db.write(PollOf(at(poll), {TurnOf(UnwrittenAddress, at(poll), 20 + poll, 30 + poll)})));
        source.setAddresses({Other, Other, UnwrittenAddress});
        source.setDatabase(PathBytes(QString::fromUtf8(file())));
        for (int poll = 2; poll < 5; ++poll) {
            source.turnRecorded(TurnOf(UnwrittenAddress, at(poll), 20 + poll, 30 + poll));
            if (poll < 4)
                source.pollHandedOver(at(poll));
        }
    }
    QByteArray file() const { return dir.filePath("meresek.sqlite").toUtf8(); }
    static qint64 at(int poll) { return T0 + 10 * poll; }

    std::vector<HistoryLine> read()
    {
        std::optional<std::vector<HistoryLine>> read;
        source.read(UnwrittenDevice, T0 * 1000, (T0 + 100) * 1000, 1000, [&](std::vector<HistoryLine> lines) { read = lines; },
                    {});
        const QDeadlineTimer deadline(10000);
        while (!read && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        EXPECT_TRUE(read.has_value());
        return read.value_or(std::vector<HistoryLine>{});
    }

    // Each reading's time and how often it is drawn; a gap counts as -1.
    static std::map<qint64, int> drawn(const HistoryLine& line)
    {
        std::map<qint64, int> times;
        for (const HistoryPoint& point : line.points)
            times[point.msecs / 1000 - T0] += std::isnan(point.value) ? -1 : 1;
        return times;
    }

    QTemporaryDir dir;
    DatabaseHistorySource source;
};

TEST_F(UnwrittenSourceTest, EveryPollOfThisRunIsReadOnceUpToThePollUnderWay)
{
    EXPECT_EQ(source.unwrittenTurns(), 3u);
    std::vector<HistoryLine> lines = read();
    ASSERT_EQ(lines.size(), 2u);
    const std::map<qint64, int> first = drawn(lines[0]);
    EXPECT_EQ(first.size(), 5u) << ShownLines(lines);
    for (const qint64 at : {0, 10, 20, 30, 40}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(first.contains(at)) << ShownLines(lines);
        EXPECT_GT(first.at(at), 0);
    }
    // The poll in both is drawn as often as one only the database has.
    EXPECT_EQ(first.at(20), first.at(10));
    EXPECT_EQ(first.at(30), 1);
    EXPECT_EQ(first.at(40), 1);
    EXPECT_EQ(source.newestMs(UnwrittenDevice), (T0 + 40) * 1000);

    // The writer tells the fourth poll written (the third with it): only
    // the poll under way is kept, and nothing goes missing.
    MeasurementDb db(file(), 900, 2000);
    ASSERT_FALSE(db.open());
    ASSERT_FALSE(db.write(PollOf(at(3), {TurnOf(UnwrittenAddress, at(3), 23, 33)})));
    db.close();
    source.pollWritten(at(3));
    EXPECT_EQ(source.unwrittenTurns(), 1u);
    lines = read();
    ASSERT_EQ(lines.size(), 2u);
    const std::map<qint64, int> second = drawn(lines[0]);
    EXPECT_EQ(second.size(), 5u) << ShownLines(lines);
    EXPECT_EQ(second.at(30), second.at(10));
    EXPECT_EQ(second.at(40), 1);
}

TEST_F(UnwrittenSourceTest, APollTheWriterGaveUpOnGoesWithItsQueue)
{
    // More polls handed over than the writer keeps while it cannot write.
    for (std::size_t poll = 0; poll < DatabaseHistorySource::MaxUnwrittenPolls + 10; ++poll) {
        source.turnRecorded(TurnOf(UnwrittenAddress, at(10) + qint64(poll), 20, 30));
        source.pollHandedOver(at(10) + qint64(poll));
    }
    EXPECT_EQ(source.unwrittenTurns(), DatabaseHistorySource::MaxUnwrittenPolls);
}

}  // namespace
