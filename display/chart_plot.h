#pragma once

#include "polling/grid_row.h"
#include "polling/reading_history.h"

#include <QObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QChart;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

// One line as drawn: its key (device, sensor number, kind), its legend
// name and its points, oldest first, a NaN value a gap.
struct ChartLine {
    SeriesKey key;
    QString label;
    std::vector<HistoryPoint> points;
};

// A bound of an alarm drawn across the chart for one of the device's lines:
// the alarm's own (critical) or the warning's, the lower or the upper one.
struct ChartLimit {
    int sensor = 0;   // the line's sensor number
    double value = 0;
    bool critical = true;
    bool upper = true;
    bool operator==(const ChartLimit&) const = default;
};

// The lines of one device on a chart: each line of the history drawn as
// one or more line series (a gap ends one and the next reading starts
// another), all in the line's colour, the first one named in the legend.
// Temperatures are on the left °C axis, the humidity on the right % axis,
// time along the bottom; the axes follow the data with a margin.
class ChartPlot final : public QObject {
    Q_OBJECT
public:
    explicit ChartPlot(QChart& chart, QObject* parent = nullptr);

    // Draws the device's lines as the history holds them now, with at most
    // a few points in each of columns slices of the time axis (twice the
    // chart's width in pixels keeps the lines as they would look with all).
    void show(const ReadingHistory& history, int device, int columns = 2000);
    // The same for lines gathered elsewhere; with a span (ms since the
    // epoch), the time axis shows it rather than following the data.
    void show(const std::vector<ChartLine>& lines, int device, int columns,
              std::optional<std::pair<double, double>> span);

    // The bounds drawn from the next Show on, for the lines of the device
    // shown then: each a thin line across the chart in its line's colour,
    // dashed for the alarm's bounds and dotted for the warning's, named in
    // the legend once per kind. A bound of a sensor without a line is not
    // drawn. The value axes reach to every drawn bound. The readings past a
    // bound are dots over their line in the grid's colours of their level
    // (warning or alarm, below or above), each level named in the legend.
    void setLimits(std::vector<ChartLimit> limits) { limits_ = std::move(limits); }

    QDateTimeAxis* timeAxis() const { return timeAxis_; }
    QValueAxis* temperatureAxis() const { return temperatureAxis_; }
    QValueAxis* humidityAxis() const { return humidityAxis_; }

    // The alarm level a value lies at among its line's bounds, as the alarms
    // judge a value past a bound (their delay and hysteresis aside): past
    // the alarm's (critical) bound, else past the warning's, below or above.
    static AlarmMark levelOf(double value, const std::vector<ChartLimit>& bounds);
    // The legend's name of the readings drawn at a level.
    static QString levelName(AlarmMark level);
    // The dots of the readings past a bound, one series per level and axis,
    // for a test to look at.
    const std::vector<QScatterSeries*>& levelSeries() const { return levelSeries_; }

    // The text shown for a point of a line: its time and value.
    static QString hoverText(const QString& label, SensorKind kind, const QPointF& point);
    // The text shown for a bound: its line, which bound, its value.
    static QString limitText(const QString& label, SensorKind kind, const ChartLimit& limit);

signals:
    // The time and value under the mouse; empty when it leaves a line.
    void hovered(const QString& text);

private:
    struct Line {
        SeriesKey key;
        QString label;
        std::vector<QLineSeries*> segments;
    };

    void rebuild(const std::vector<SeriesKey>& keys);
    QLineSeries* addSegment(Line& line, std::size_t index);
    void onHovered(const Line& line, QLineSeries* segment, const QPointF& point, bool state);
    // A drawn bound: the index of its line and the bound.
    struct DrawnLimit {
        std::size_t line = 0;
        ChartLimit limit;
        bool operator==(const DrawnLimit&) const = default;
    };
    void drawLimits(const std::vector<DrawnLimit>& drawn, double from, double to);
    void removeLimitSeries();
    void drawLevels(const std::vector<std::vector<QList<QPointF>>>& pieces, const std::vector<DrawnLimit>& drawn);

    QChart& chart_;
    QDateTimeAxis* timeAxis_;
    QValueAxis* temperatureAxis_;
    QValueAxis* humidityAxis_;
    std::vector<Line> lines_;
    int device_ = -1;
    std::vector<ChartLimit> limits_;
    std::vector<DrawnLimit> drawnLimits_;
    std::vector<QLineSeries*> limitSeries_;   // the bounds, then their legend entries
    // The readings past a bound, in their level's grid colours, over the lines.
    std::vector<QScatterSeries*> levelSeries_;
    std::vector<std::pair<AlarmMark, SensorKind>> levelKeys_;
};
