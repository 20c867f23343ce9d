// The monitor's rows with and without riasztas.ini: a value out of its
// bounds is shown in the alarm colours, its neighbours and a failure row
// are not, and without the file every row keeps its plain colours.
#include "monitor/monitor.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/print_to.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_files.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test has its own folder and two agents in ip.ini: the answering one is shown in row 1, the
// silent one in row 2, below the heading in row 0.
class AlarmColours : public ::testing::Test {
protected:
    // Returns once the first poll has finished, so the rows are filled when a test looks at them.
    // With a null limits no riasztas.ini is written.
    void startPolling(const char* limits)
    {
        ASSERT_TRUE(dir.isValid());
        if (limits)
            WriteFile(dir.filePath("riasztas.ini"), limits);
        WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;" + QByteArray::number(warm.port()) +
                                              "\r\n127.0.0.1;public;" + QByteArray::number(silent.port()) + "\r\n");
        WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
        WriteFile(dir.filePath("config.ini"), "1\r\n");
        silent.setFault(Fault::Silent);
        monitor = std::make_unique<Monitor>(PathBytes(dir.path()), clock, monotonic);
        monitor->setReceiveTimeout(200);
        monitor->setTickInterval(20);
        // The spy is attached before start(), so the first poll can't be missed.
        polls = std::make_unique<QSignalSpy>(monitor.get(), &Monitor::pollFinished);
        ASSERT_TRUE(monitor->start());
        ASSERT_TRUE(waitForPolls(1));
    }

    // The count runs from the start of the test, so waiting for a further poll means asking for
    // polls->count() + 1.
    bool waitForPolls(int count) { return QTest::qWaitFor([&] { return polls->count() >= count; }, 10000); }

    CellStyle style(int column, int row) const { return monitor->row(row).styles[static_cast<std::size_t>(column)]; }

    QTemporaryDir dir;
    TestClock clock;
    TestMonotonicClock monotonic;
    ScriptedAgent warm{NewThermometer(4, "Meleg")};   // 21.0, 22.0, 23.0, 24.0
    ScriptedAgent silent{NewThermometer(2, "Csendes")};
    // Declared after the clocks and agents, so it is destroyed before them; the spy on it goes
    // first of all.
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<QSignalSpy> polls;
};

} // namespace

TEST_F(AlarmColours, ValuesOutOfBoundsShowTheAlarmColours)
{
    // The fields are device, sensor, lower and upper bound, and an empty bound doesn't limit. So
    // 21.0 is above 20, 22.0 is below 30, and 23.0 lies within 20 to 25. The last line names the
    // silent device, which has no value to compare and keeps its failure colours.
    startPolling("1;1;;20\r\n1;2;30;\r\n1;3;20;25\r\n2;1;;0\r\n");
    const struct {
        int column;
        int row;
        CellStyle style;
    } cells[] = {
        {2, 1, CellStyles::AlarmHigh}, {4, 1, CellStyles::AlarmLow}, {6, 1, CellStyles::Normal},
        {8, 1, CellStyles::Normal},    {1, 1, CellStyles::Normal},   {0, 1, CellStyles::Normal},
        {13, 1, CellStyles::Normal},   {3, 2, CellStyles::Failed},   {13, 2, CellStyles::Failed},
        {0, 0, CellStyles::Heading},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << " row " << c.row);
        EXPECT_EQ(style(c.column, c.row), c.style);
    }
    // If these styles were equal, the table above couldn't tell an alarm from a failure.
    EXPECT_NE(CellStyles::AlarmHigh, CellStyles::Failed);
    EXPECT_NE(CellStyles::AlarmLow, CellStyles::Failed);
    // The row's texts are those of any reading row.
    EXPECT_EQ(monitor->row(1).texts[2], "21 C\xB0");
    EXPECT_EQ(monitor->row(1).texts[13], " OK ");
}

TEST_F(AlarmColours, WithoutTheFileNothingIsMarked)
{
    startPolling(nullptr);
    EXPECT_FALSE(monitor->alarmsEnabled());
    for (int column = 0; column < GridColumns; ++column)
        EXPECT_EQ(style(column, 1), CellStyles::Normal) << column;
}

TEST_F(AlarmColours, NewLimitsTakeEffectAtTheNextTurnAndOffClearsTheMarks)
{
    startPolling(nullptr);
    std::vector<int> changedRows;
    QObject::connect(monitor.get(), &Monitor::rowChanged, [&](int row, const GridRow&) { changedRows.push_back(row); });
    // Here the device counts from 0 and the sensor from 1: this is row 1's first value, 21.0,
    // above the upper bound of 20.5.
    monitor->setAlarmLimits(std::vector<AlarmLimit>{AlarmLimit{0, 1, std::nullopt, 20.5}});
    EXPECT_TRUE(monitor->alarmsEnabled());
    ASSERT_TRUE(waitForPolls(polls->count() + 1));
    EXPECT_EQ(style(2, 1), CellStyles::AlarmHigh);
    EXPECT_FALSE(monitor->alarmProblems().empty());

    // Turned off, the marks go at once, without waiting for a poll.
    changedRows.clear();
    monitor->setAlarmLimits(std::nullopt);
    EXPECT_EQ(style(2, 1), CellStyles::Normal);
    // Only the row that had a mark is announced; the failure row has none to lose.
    EXPECT_EQ(changedRows, std::vector<int>{1});
}
