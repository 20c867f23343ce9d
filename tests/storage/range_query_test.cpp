// The chart's range queries against a generated month: a few points per
// slice, gaps kept as gaps, the lowest and highest values kept.
#include "storage/measurement_db.h"
#include "storage/measurement_reader.h"
#include "tests/storage/store_fixture.h"

#include <cmath>

namespace {

constexpr qint64 MonthStart = 1'767'225'600;   // 2026-01-01 00:00 UTC
constexpr qint64 QueryDay = 86400;

// Shorter than the 900 s intervals the database is opened with, so a full interval gathers three
// polls.
constexpr qint64 Period = 300;

// Half open: the poll at the first second of day 11 is sent again.
bool Off(qint64 at)
{
    return at >= MonthStart + 10 * QueryDay && at < MonthStart + 11 * QueryDay;
}

// Sensor 1: a wave a day long with a spike of 90 once.
double First(qint64 at)
{
    // The time is compared exactly, so the spike must fall on a poll: 600 s is two periods into
    // day 5. The wave stays between 15 and 25, which makes 90 the highest value wherever the range
    // includes it.
    return at == MonthStart + 5 * QueryDay + 600 ? 90.0 : 20 + 5 * std::sin(double(at - MonthStart) / QueryDay * 6.283);
}

// The highest reading of sensor 1 the device sent in [from, to).
double HighestSent(qint64 from, qint64 to)
{
    // Worked out from the generator and not from the database, so it can check the reader. The
    // start value comes back if nothing was sent in the range.
    double high = -1e9;
    for (qint64 at = MonthStart; at < MonthStart + 30 * QueryDay; at += Period)
        if (at >= from && at < to && !Off(at))
            high = std::max(high, First(at));
    return high;
}

// A month of one device every five minutes: sensor 1 as First, sensor 2
// its opposite and "---" for an hour on day 3; the device was off on day 10.
class RangeQueryTest : public ::testing::Test {
protected:
    // Runs once for each suite built on this fixture, the plain and the parameterized one, so each
    // has its own month in its own folder.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        MeasurementDb db(file().toUtf8(), 900, 2000);
        ASSERT_FALSE(db.open());
        // One transaction around the whole month spares a commit for each of its 8352 polls.
        // Nothing is kept unless the COMMIT after the loop is reached.
        ASSERT_FALSE(db.connection().execute("BEGIN"));
        for (qint64 at = MonthStart; at < MonthStart + 30 * QueryDay; at += Period) {
            // No poll is written at all here, whereas the missing hour below still has turns, with
            // NULL for sensor 2. The chart must show a gap for both.
            if (Off(at))
                continue;
            const bool missing = at >= MonthStart + 3 * QueryDay && at < MonthStart + 3 * QueryDay + 3600;
            const std::optional<double> second = missing ? std::nullopt : std::optional(-First(at));
            ASSERT_FALSE(db.write(PollOf(at, {AnsweredTurn(at, 0, "10.0.0.1", First(at), second)}, Period)));
        }
        ASSERT_FALSE(db.connection().execute("COMMIT"));
    }
    static void TearDownTestSuite() { delete dir; }
    static QString file() { return dir->filePath("meresek.sqlite"); }

    void SetUp() override { ASSERT_FALSE(reader.open()); }

    static QTemporaryDir* dir;
    // Built with each test object, after SetUpTestSuite has made the folder its path comes from.
    MeasurementReader reader{file().toUtf8()};
};
QTemporaryDir* RangeQueryTest::dir = nullptr;

// A gap is a point whose value is NaN.
int Gaps(const RangeLine& line)
{
    return int(std::count_if(line.points.begin(), line.points.end(), [](const RangePoint& p) { return std::isnan(p.value); }));
}

double Highest(const RangeLine& line)
{
    double high = -1e9;
    for (const RangePoint& p : line.points)
        if (!std::isnan(p.value))
            high = std::max(high, p.value);
    return high;
}

TEST_F(RangeQueryTest, TheDeviceIsListedWithItsName)
{
    const std::vector<StoredDevice> devices = reader.devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].host, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(devices[0].name, QStringLiteral("Szerver"));
    // The loop stops before the end of the month, so the last poll is one period earlier.
    EXPECT_EQ(devices[0].lastAt, MonthStart + 30 * QueryDay - Period);
}

// The range is given in seconds from MonthStart, the end not included.
struct RangeCase {
    const char* what;
    qint64 from;
    qint64 to;
    int gapsFirst;    // sensor 1
    int gapsSecond;   // sensor 2
};

class RangeCases : public RangeQueryTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeCases, FewPointsPerSliceGapsAndExtremesKept)
{
    const RangeCase& c = GetParam();
    const int columns = 1000;
    const std::vector<RangeLine> lines = reader.lines(1, MonthStart + c.from, MonthStart + c.to, columns);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].sensor, 1);
    EXPECT_EQ(lines[0].name, QStringLiteral("Bent"));
    EXPECT_EQ(lines[1].sensor, 2);
    for (const RangeLine& line : lines) {
        // Two points for each column, enough for a lowest and a highest value, and ten to spare.
        EXPECT_LE(line.points.size(), std::size_t(2 * columns + 10));
        EXPECT_TRUE(std::is_sorted(line.points.begin(), line.points.end(),
                                   [](const RangePoint& a, const RangePoint& b) { return a.msecs < b.msecs; }));
        // Points are in milliseconds, the range in seconds.
        EXPECT_GE(line.points.front().msecs, (MonthStart + c.from) * 1000);
        EXPECT_LT(line.points.back().msecs, (MonthStart + c.to) * 1000);
    }
    EXPECT_EQ(Gaps(lines[0]), c.gapsFirst);
    EXPECT_EQ(Gaps(lines[1]), c.gapsSecond);
    EXPECT_DOUBLE_EQ(Highest(lines[0]), HighestSent(MonthStart + c.from, MonthStart + c.to));
}

// Adjoining missing polls make one gap: the hour without values is twelve polls but counts once,
// and for sensor 2 alone. The day off counts for both sensors, hence 1 and 2 over the whole month.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeCases,
    ::testing::Values(RangeCase{"the whole month, from the intervals", 0, 30 * QueryDay, 1, 2},
                      RangeCase{"a day with the spike, raw", 5 * QueryDay, 6 * QueryDay, 0, 0},
                      RangeCase{"the hour of missing values, raw", 3 * QueryDay - 1800, 3 * QueryDay + 5400, 0, 1},
                      RangeCase{"around the day the device was off", 9 * QueryDay, 12 * QueryDay, 1, 1}));

TEST_F(RangeQueryTest, AnEmptyRangeHasNoLines)
{
    EXPECT_TRUE(reader.lines(1, MonthStart - 10 * QueryDay, MonthStart - QueryDay, 500).empty());
    // The database holds one device, so the id 2 has no lines even where there is data.
    EXPECT_TRUE(reader.lines(2, MonthStart, MonthStart + QueryDay, 500).empty());
}

} // namespace
