// The alarm level of the readings on the chart: a reading past a bound of
// its line is a dot in its level's grid colours, named in the legend.
#include "chart_fixture.h"

#include "display/chart_plot.h"

#include <QChartView>
#include <QScatterSeries>

#include <cmath>

namespace {

const QDateTime FirstReading(QDate(2026, 12, 15), QTime(10, 0, 0));

QColor ColourOf(Colour colour)
{
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

struct LevelCase {
    const char* name;
    double value;
    AlarmMark expected;
};

// A warning range of 15 to 25 inside an alarm range of 10 to 30.
const std::vector<ChartLimit> Bounds{{1, 30.0, true, true}, {1, 10.0, true, false}, {1, 25.0, false, true},
                                     {1, 15.0, false, false}};

class ChartLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ChartLevelTest, AReadingLiesAtTheLevelOfTheWorstBoundItPassed)
{
    // As the history keeps it: single precision.
    EXPECT_EQ(ChartPlot::levelOf(double(float(GetParam().value)), Bounds), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ChartLevelTest,
    ::testing::Values(LevelCase{"Inside", 20.0, AlarmMark::None},
                      // A reading with the bound's digits is on it, not past it.
                      LevelCase{"OnTheWarningBound", 25.0, AlarmMark::None},
                      LevelCase{"OnATenthsBound", 15.0, AlarmMark::None},
                      LevelCase{"PastTheWarningAbove", 27.3, AlarmMark::WarningHigh},
                      LevelCase{"PastTheWarningBelow", 14.9, AlarmMark::WarningLow},
                      LevelCase{"OnTheAlarmBound", 30.0, AlarmMark::WarningHigh},
                      LevelCase{"PastTheAlarmAbove", 30.1, AlarmMark::CriticalHigh},
                      LevelCase{"PastTheAlarmBelow", -5.0, AlarmMark::CriticalLow}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST(ChartLevels, ReadingsPastABoundAreDotsInTheirLevelsColoursOverTheLine)
{
    ReadingHistory history;
    const SeriesKey key{0, 1, SensorKind::Temperature};
    const SeriesKey other{0, 2, SensorKind::Temperature};
    history.setSensorName(key, "Szerver");
    history.setSensorName(other, "Folyosó");
    const qint64 start = FirstReading.toSecsSinceEpoch();
    // Rising through the warning into the alarm, then back inside; the other
    // line has no bounds and passes nothing however high it is.
    const std::vector<double> values{20, 24, 27, 28, 31, 33, 22, 12, 8};
    for (std::size_t i = 0; i < values.size(); ++i) {
        history.add(key, start + 60 * qint64(i), values[i]);
        history.add(other, start + 60 * qint64(i), 40.0);
    }
    auto* chart = new QChart();
    QChartView view(chart);
    view.resize(900, 500);
    ChartPlot plot(*chart);
    plot.setLimits(Bounds);
    plot.show(history, 0);
    view.show();
    QCoreApplication::processEvents();

    // Worst first; each dot where its reading is.
    const std::vector<QScatterSeries*>& levels = plot.levelSeries();
    ASSERT_EQ(levels.size(), 4u);
    struct Expected {
        AlarmMark level;
        QList<double> values;
    };
    const std::vector<Expected> expected{{AlarmMark::CriticalHigh, {31, 33}},
                                         {AlarmMark::CriticalLow, {8}},
                                         {AlarmMark::WarningHigh, {27, 28}},
                                         {AlarmMark::WarningLow, {12}}};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE(ChartPlot::levelName(expected[i].level).toStdString());
        EXPECT_EQ(levels[i]->name(), ChartPlot::levelName(expected[i].level));
        EXPECT_EQ(levels[i]->color(), ColourOf(AlarmStyle(expected[i].level)->background));
        EXPECT_EQ(levels[i]->borderColor(), ColourOf(AlarmStyle(expected[i].level)->text));
        QList<double> shown;
        for (const QPointF& point : levels[i]->points()) {
            shown << point.y();
            const auto index = std::size_t(std::llround((point.x() / 1000.0 - double(start)) / 60.0));
            ASSERT_LT(index, values.size());
            EXPECT_EQ(values[index], point.y()) << "at its reading's time";
        }
        EXPECT_EQ(shown, expected[i].values);
    }
    QStringList legend;
    for (QLegendMarker* marker : chart->legend()->markers())
        if (marker->isVisible())
            legend << marker->label();
    for (const Expected& level : expected)
        EXPECT_TRUE(legend.contains(ChartPlot::levelName(level.level))) << legend.join(", ").toStdString();

    // The dot of the highest reading is painted in the alarm's colour.
    const QImage image = view.grab().toImage();
    const QPointF highest = chart->mapToPosition(levels[0]->points().back(), levels[0]);
    const QPoint at = view.mapFromScene(chart->mapToScene(highest));
    const qreal ratio = view.devicePixelRatio();
    const QColor painted = image.pixelColor(int(at.x() * ratio), int(at.y() * ratio));
    const QColor alarm = ColourOf(CellStyles::AlarmHigh.background);
    EXPECT_LT(std::abs(painted.red() - alarm.red()) + std::abs(painted.green() - alarm.green())
                  + std::abs(painted.blue() - alarm.blue()),
              60)
        << painted.name().toStdString();

    // Back inside with no bounds: no dots, nothing in the legend for them.
    plot.setLimits({});
    plot.show(history, 0);
    EXPECT_TRUE(plot.levelSeries().empty());
    for (QAbstractSeries* series : chart->series())
        EXPECT_EQ(qobject_cast<QScatterSeries*>(series), nullptr);
}

// In the program's window: the limits of riasztas.ini and a reading past
// one of them.
TEST_F(ChartFixture, TheWindowShowsAReadingPastItsWarningBoundAsAWarning)
{
    start({"d6-new"});
    ChartWindow& chart = openChart();
    ASSERT_TRUE(pollAt(FirstReading));
    const std::vector<HistoryPoint> points = monitor->history().points({0, 1, SensorKind::Temperature});
    ASSERT_EQ(points.size(), 1u);
    const double reading = points.front().value;
    // A warning range that the first sensor's reading is above, an alarm
    // range it is inside.
    AlarmRules rules;
    rules.limits.push_back(AlarmLimit{0, 1, reading - 20, reading + 20, reading - 10, reading - 1, {}, {}, 1});
    monitor->setAlarmRules(rules);
    QCoreApplication::processEvents();
    const std::vector<QScatterSeries*>& levels = chart.plot().levelSeries();
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0]->name(), ChartPlot::levelName(AlarmMark::WarningHigh));
    ASSERT_EQ(levels[0]->count(), 1);
    EXPECT_EQ(levels[0]->at(0).y(), reading);
}

}  // namespace
