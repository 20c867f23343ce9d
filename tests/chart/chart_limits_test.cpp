// The alarm limits drawn across the chart: on the plot alone, and in the
// program's chart window as "riasztas.ini" and the limits dialog set them.
#include "chart_fixture.h"

#include "display/chart_plot.h"

#include <QAbstractAxis>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QLabel>
#include <QValueAxis>

namespace {

const QDateTime LimitsFirstPoll(QDate(2026, 12, 15), QTime(10, 0, 0));

// A bound as drawn: its value, its pen and the axis it is measured on.
struct ShownBound {
    QString name;
    double value = 0;
    QPen pen;
    bool onHumidityAxis = false;
    QLineSeries* series = nullptr;
};

// The lines without a name in the legend (the later pieces of a line share
// its first piece's name), which are the bounds; each is checked to reach
// across the whole time axis at one height.
std::vector<ShownBound> ShownBounds(QChart& chart, const ChartPlot& plot)
{
    std::vector<ShownBound> bounds;
    const std::vector<ShownLine> lines = ShownLines(chart);
    for (QAbstractSeries* series : chart.series()) {
        auto* line = qobject_cast<QLineSeries*>(series);
        if (!line || std::any_of(lines.begin(), lines.end(), [&](const ShownLine& shown) {
                return shown.name == line->name();
            }))
            continue;
        const QList<QPointF> points = line->points();
        EXPECT_EQ(points.size(), 2) << line->name().toStdString();
        if (points.size() != 2)
            continue;
        EXPECT_EQ(points[0].y(), points[1].y());
        EXPECT_EQ(points[0].x(), double(plot.timeAxis()->min().toMSecsSinceEpoch()));
        EXPECT_EQ(points[1].x(), double(plot.timeAxis()->max().toMSecsSinceEpoch()));
        bounds.push_back({line->name(), points[0].y(), line->pen(), line->attachedAxes().contains(plot.humidityAxis()),
                          line});
    }
    return bounds;
}

QStringList LegendNames(QChart& chart)
{
    QCoreApplication::processEvents();
    QStringList names;
    for (QLegendMarker* marker : chart.legend()->markers()) {
        if (marker->isVisible())
            names << marker->label();
    }
    return names;
}

}  // namespace

TEST(ChartPlotLimits, EachBoundIsAThinLineOfItsSensorsColourAndTheAxesReachIt)
{
    ReadingHistory history;
    const qint64 start = LimitsFirstPoll.toSecsSinceEpoch();
    const SeriesKey humidity{3, 1, SensorKind::Humidity};
    const SeriesKey rack{3, 2, SensorKind::Temperature};
    history.setSensorName(humidity, "Labor");
    history.setSensorName(rack, "Rack");
    for (int i = 0; i < 3; ++i) {
        history.add(humidity, start + 10 * i, 50.0 + i);
        history.add(rack, start + 10 * i, 21.0 + i);
    }
    QChart chart;
    ChartPlot plot(chart);
    plot.setLimits({{2, 35.0, true, true},
                    {2, 10.0, true, false},
                    {2, 28.5, false, true},
                    {1, 80.0, true, true},
                    {5, 99.0, true, true}});   // a sensor without a line: not drawn
    plot.show(history, 3);

    std::vector<ShownLine> lines = ShownLines(chart);
    ASSERT_EQ(lines.size(), 4u) << "the two lines and what the two kinds of bounds mean";
    EXPECT_EQ(LegendNames(chart), QStringList({QStringLiteral("Labor (%)"), QStringLiteral("Rack"),
                                               QStringLiteral("Riasztási határ"),
                                               QStringLiteral("Figyelmeztetési határ")}));
    const QColor labor = lines[0].pieces.front()->pen().color();
    const QColor rackColour = lines[1].pieces.front()->pen().color();

    struct Expected {
        QString name;
        double value;
        QColor colour;
        Qt::PenStyle style;
        bool humidityAxis;
    };
    const std::vector<Expected> expected = {
        {QStringLiteral("Rack – a riasztás felső határa: 35.0 °C"), 35.0, rackColour, Qt::DashLine, false},
        {QStringLiteral("Rack – a riasztás alsó határa: 10.0 °C"), 10.0, rackColour, Qt::DashLine, false},
        {QStringLiteral("Rack – a figyelmeztetés felső határa: 28.5 °C"), 28.5, rackColour, Qt::DotLine, false},
        {QStringLiteral("Labor (%) – a riasztás felső határa: 80.0 %"), 80.0, labor, Qt::DashLine, true},
    };
    const std::vector<ShownBound> bounds = ShownBounds(chart, plot);
    ASSERT_EQ(bounds.size(), expected.size());
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(bounds[i].name, expected[i].name);
        EXPECT_EQ(bounds[i].value, expected[i].value);
        EXPECT_EQ(bounds[i].pen.color(), expected[i].colour);
        EXPECT_EQ(bounds[i].pen.style(), expected[i].style);
        EXPECT_LT(bounds[i].pen.widthF(), lines[1].pieces.front()->pen().widthF()) << "thinner than the readings";
        EXPECT_EQ(bounds[i].onHumidityAxis, expected[i].humidityAxis);
    }
    // Far from the readings, the bounds are still inside the chart.
    EXPECT_LE(plot.temperatureAxis()->min(), 10.0);
    EXPECT_GE(plot.temperatureAxis()->max(), 35.0);
    EXPECT_GE(plot.humidityAxis()->max(), 80.0);

    // Hovering a bound names it; leaving it clears the text.
    QStringList hovered;
    QObject::connect(&plot, &ChartPlot::hovered, [&](const QString& text) { hovered << text; });
    emit bounds[2].series->hovered(QPointF(), true);
    emit bounds[2].series->hovered(QPointF(), false);
    EXPECT_EQ(hovered, QStringList({expected[2].name, QString()}));

    // New readings move the bounds with the time axis; no bounds, no lines.
    history.add(rack, start + 4000, 22.0);
    plot.show(history, 3);
    EXPECT_EQ(ShownBounds(chart, plot).size(), expected.size());
    plot.setLimits({});
    plot.show(history, 3);
    EXPECT_TRUE(ShownBounds(chart, plot).empty());
    EXPECT_EQ(LegendNames(chart), QStringList({QStringLiteral("Labor (%)"), QStringLiteral("Rack")}));
    EXPECT_LT(plot.temperatureAxis()->max(), 35.0);
}

TEST_F(ChartFixture, TheChartDrawsTheLimitsOfTheShownDeviceAsTheAlarmsWatchThem)
{
    // Device 1 is a six-sensor thermometer; device 2 measures humidity
    // (sensor 1) and two temperatures.
    write("riasztas.ini", "1;2;5;45;10;40\r\n"
                          "2;1;;90\r\n"
                          "2;0;;;;;3\r\n");
    start({"d6-new", "rh-new"});
    ChartWindow& chart = openChart();
    ASSERT_TRUE(pollAt(LimitsFirstPoll));

    auto values = [&] {
        std::vector<double> shown;
        for (const ShownBound& bound : ShownBounds(*chart.chart(), chart.plot()))
            shown.push_back(bound.value);
        return shown;
    };
    EXPECT_EQ(values(), std::vector<double>({5, 45, 10, 40}));
    const std::vector<ShownBound> first = ShownBounds(*chart.chart(), chart.plot());
    ASSERT_EQ(first.size(), 4u);
    EXPECT_TRUE(first[0].name.startsWith(QStringLiteral("Szekrény B – "))) << first[0].name.toStdString();

    chart.deviceList()->setCurrentIndex(1);
    const std::vector<ShownBound> second = ShownBounds(*chart.chart(), chart.plot());
    ASSERT_EQ(second.size(), 1u) << "the silence limit has no line to draw";
    EXPECT_EQ(second[0].value, 90.0);
    EXPECT_TRUE(second[0].onHumidityAxis);

    // The limits dialog saved new ones: the chart follows them at once.
    AlarmRules rules;
    rules.limits.push_back(AlarmLimit{1, 3, 20.0, 30.0, {}, {}, {}, {}, 1});
    monitor->setAlarmRules(rules);
    EXPECT_EQ(values(), std::vector<double>({20, 30}));
    chart.deviceList()->setCurrentIndex(0);
    EXPECT_TRUE(values().empty());
    monitor->setAlarmRules(std::nullopt);
    chart.deviceList()->setCurrentIndex(1);
    EXPECT_TRUE(values().empty()) << "without alarms there are no bounds";
}
