// The chart after a restart: earlier runs' readings read from the database
// over the chosen range, zoomed with the wheel, panned by dragging, and
// "Most" following the newest readings again.
#include "chart_fixture.h"

#include "storage/database_history_source.h"
#include "storage/measurement_db.h"
#include "storage/turn_record.h"

#include <QChartView>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr qint64 Day = 86400;

// The stored turns and the source's address list both use this one device, so the host, port and
// community tag written are the ones looked up.
const DeviceAddress Address{"10.0.0.5", "titok", "161"};

// Three days of a two-sensor device every minute, ending an hour ago, with
// the device silent for the two hours before the last one.
class ChartDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The newest reading is an hour old, so a range ending at this time follows the stored
        // readings and not the clock.
        end = QDateTime::currentSecsSinceEpoch() - 3600;
        MeasurementDb db(file().toUtf8(), 900);
        // The database calls here give a false value on success, hence ASSERT_FALSE throughout.
        ASSERT_FALSE(db.open());
        // One transaction holds all 4201 turns: 4321 minutes from first to last, less the 120
        // silent ones.
        ASSERT_FALSE(db.connection().execute("BEGIN"));
        for (qint64 at = end - 3 * Day; at <= end; at += 60) {
            // The last reading before the silence is at end - 10800 and the first after it at end
            // - 3540; both limits of the gap are whole steps of the loop.
            if (at > end - 3 * 3600 && at <= end - 3600)
                continue;
            StoredTurn turn;
            turn.at = at;
            turn.host = QString::fromLatin1(Address.host);
            turn.port = QString::fromLatin1(Address.port);
            turn.communityTag = CommunityTag(Address.community);
            turn.outcome = TurnOutcome::Answered;
            turn.name = QStringLiteral("Gépterem");
            turn.model = QStringLiteral("Dravon5-2");
            turn.generation = QStringLiteral("new");
            // One sine wave a day between 17 and 23. A quarter into the UTC day, 21600 / 86400 is
            // 0.25, the sine is about 1 and the value about 23. Without the cast the integer
            // division would give 0 all day.
            const double wave = 20 + 3 * std::sin(double(at % Day) / Day * 6.283);
            turn.readings = {{1, false, QStringLiteral("Bent"), wave}, {2, false, QStringLiteral("Kint"), -wave}};
            ASSERT_FALSE(db.write(StoredPoll{at, 60, {turn}}));
        }
        ASSERT_FALSE(db.connection().execute("COMMIT"));
        db.close();

        source.setAddresses({Address});
        source.setDatabase(PathBytes(file()));
        // Nothing is ever added to the history here, so whatever the chart draws was read from the
        // file.
        chart = std::make_unique<ChartWindow>(history, source);
        chart->resize(1000, 600);
        chart->show();
        read = std::make_unique<QSignalSpy>(chart.get(), &ChartWindow::databaseRead);
        chart->setHosts({Address.host});
    }
    QString file() const { return dir.filePath("meresek.sqlite"); }
    bool waitForRead(int count) { return QTest::qWaitFor([&] { return read->count() >= count; }, 10000); }

    QTemporaryDir dir;
    qint64 end = 0;
    // The source refers to the history and the chart to both, so they are declared in this order
    // and destroyed in reverse.
    ReadingHistory history;
    DatabaseHistorySource source{history};
    std::unique_ptr<ChartWindow> chart;
    std::unique_ptr<QSignalSpy> read;
};

} // namespace

TEST_F(ChartDatabaseTest, ShowsTheLastDayFromTheDatabaseWithItsGap)
{
    // The wait runs the event loop until lines are drawn and the range has moved to the newest
    // stored reading.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !ShownLines(*chart->chart()).empty() && chart->shownRange().second == end; }, 10000));
    EXPECT_TRUE(chart->followsNewest());
    EXPECT_EQ(chart->shownRange().first, end - Day);
    const std::vector<ShownLine> lines = ShownLines(*chart->chart());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, QStringLiteral("Bent"));
    EXPECT_EQ(lines[1].name, QStringLiteral("Kint"));
    for (const ShownLine& line : lines) {
        // The silent hours break the line: no piece runs across them, and
        // there are readings on both sides.
        const double silentFrom = double(end - 3 * 3600 + 60) * 1000;
        // The first and last missing minutes, in the milliseconds of the chart's time axis; both
        // count as silent.
        const double silentTo = double(end - 3600) * 1000;
        bool before = false;
        bool after = false;
        for (QLineSeries* piece : line.pieces) {
            const QList<QPointF> points = piece->points();
            for (qsizetype i = 0; i < points.size(); ++i) {
                before = before || points[i].x() < silentFrom;
                after = after || points[i].x() > silentTo;
                EXPECT_FALSE(points[i].x() >= silentFrom && points[i].x() <= silentTo);
                // Neighbours within one piece may not straddle the silence, while one piece may
                // end before it and another start after it.
                if (i > 0) {
                    EXPECT_FALSE(points[i - 1].x() < silentFrom && points[i].x() > silentTo) << line.name.toStdString();
                }
            }
        }
        // Without readings on both sides the gap checks above would pass on half a line.
        EXPECT_TRUE(before && after) << line.name.toStdString();
        EXPECT_GE(line.points.front().x(), double(end - Day) * 1000);
        EXPECT_LE(line.points.back().x(), double(end) * 1000);
        // At most 2010 points: two for each pixel of the window's 1000 width, and ten to spare.
        EXPECT_LE(line.points.size(), 2 * 1000 + 10);
    }
}

TEST_F(ChartDatabaseTest, TheRangeListTheWheelDraggingAndMost)
{
    // Later steps measure from this end, and each starts from the range the step before left.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->shownRange().second == end; }, 10000));
    chart->rangeList()->setCurrentIndex(3);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself.
    emit chart->rangeList()->activated(3);
    // The range is the full 30 days although only three hold readings.
    EXPECT_EQ(chart->shownRange(), std::pair(end - 30 * Day, end));

    // The wheel zooms in around the mouse and stops following.
    QWidget* viewport = chart->view()->viewport();
    const QPointF middle(viewport->width() / 2.0, viewport->height() / 2.0);
    // An angle delta of 120 is one notch of a usual wheel, turned away from the user.
    QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    const auto zoomed = chart->shownRange();
    EXPECT_FALSE(chart->followsNewest());
    // 30 days are 2592000 seconds, so one notch leaves 2073600; the two seconds allow for rounding
    // at both ends.
    EXPECT_NEAR(double(zoomed.second - zoomed.first), 0.8 * 30 * Day, 2);

    // Dragging to the right shows earlier times over the same span.
    const QPointF right = middle + QPointF(100, 0);
    QMouseEvent press(QEvent::MouseButtonPress, middle, viewport->mapToGlobal(middle), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A move has no button of its own, but the left one must be among those held for it to count
    // as a drag.
    QMouseEvent move(QEvent::MouseMove, right, viewport->mapToGlobal(right), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, right, viewport->mapToGlobal(right), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    for (QMouseEvent* event : {&press, &move, &release})
        QCoreApplication::sendEvent(viewport, event);
    const auto panned = chart->shownRange();
    EXPECT_LT(panned.first, zoomed.first);
    // Exact equality: a drag shifts both ends by the same whole seconds.
    EXPECT_EQ(panned.second - panned.first, zoomed.second - zoomed.first);

    // Both the zoom and the drag left the newest reading behind; the click must restore following
    // and the end.
    chart->nowButton()->click();
    EXPECT_TRUE(chart->followsNewest());
    EXPECT_EQ(chart->shownRange().second, end);
}
