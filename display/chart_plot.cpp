#include "display/chart_plot.h"

#include "polling/history_csv.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

// Distinct colours for up to six sensors and the humidity.
const std::array<QColor, 7> LineColours{QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                        QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                        QColor(0x17, 0xbe, 0xcf)};

struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool empty() const { return low > high; }
    void take(double value)
    {
        low = std::min(low, value);
        high = std::max(high, value);
    }
};

// A tenth of the span on each side, at least minimum, so a flat line sits
// inside the chart rather than on its edge.
void SetWithMargin(QValueAxis& axis, const Range& range, double minimum, double emptyLow, double emptyHigh)
{
    if (range.empty()) {
        axis.setRange(emptyLow, emptyHigh);
        return;
    }
    // Whole steps of the tick spacing, so the labels are round numbers.
    const double margin = std::max((range.high - range.low) * 0.1, minimum);
    const double low = range.low - margin;
    const double high = range.high + margin;
    const double rawStep = (high - low) / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rawStep)));
    double step = magnitude;
    for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = factor * magnitude;
        if (step >= rawStep)
            break;
    }
    const double niceLow = std::floor(low / step) * step;
    const double niceHigh = std::ceil(high / step) * step;
    if (axis.min() != niceLow || axis.max() != niceHigh)
        axis.setRange(niceLow, niceHigh);
    axis.setTickCount(static_cast<int>(std::lround((niceHigh - niceLow) / step)) + 1);
}

// The time axis as set: its ends and its tick step, in ms since the epoch.
struct TimeGrid {
    double low = 0;
    double high = 0;
    double step = 1000;
    double offset = 0;   // of local time from UTC
};

// The time axis on whole steps of local time (10 s, 5 min, 1 h, a day...),
// a little wider than the readings, so its labels are round times. The
// range moves only when a reading passes its end: each move lays out every
// line again.
TimeGrid SetTimeRange(QDateTimeAxis& axis, std::optional<std::pair<double, double>> readings)
{
    if (!readings) {
        const QDateTime now = QDateTime::currentDateTime();
        readings = {static_cast<double>(now.addSecs(-600).toMSecsSinceEpoch()),
                    static_cast<double>(now.toMSecsSinceEpoch())};
    }
    const double margin = std::max((readings->second - readings->first) * 0.02, 2000.0);
    const double low = readings->first - margin;
    const double high = readings->second + margin;
    static constexpr std::array<qint64, 20> StepSeconds{
        1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800};
    TimeGrid grid;
    for (const qint64 seconds : StepSeconds) {
        grid.step = static_cast<double>(seconds) * 1000.0;
        if ((high - low) / grid.step <= 8.0)
            break;
    }
    grid.offset = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(low)).offsetFromUtc() * 1000.0;
    grid.low = std::floor((low + grid.offset) / grid.step) * grid.step - grid.offset;
    grid.high = std::ceil((high + grid.offset) / grid.step) * grid.step - grid.offset;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(grid.low));
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(grid.high));
    if (axis.min() != from || axis.max() != to) {
        axis.setRange(from, to);
        axis.setTickCount(static_cast<int>(std::lround((grid.high - grid.low) / grid.step)) + 1);
    }
    QString format = QStringLiteral("HH:mm:ss");
    if (grid.step >= 86400000.0)
        format = QStringLiteral("MM.dd.");
    else if (from.date() != to.date())
        format = QStringLiteral("MM.dd. HH:mm");
    else if (grid.step >= 60000.0)
        format = QStringLiteral("HH:mm");
    if (axis.format() != format)
        axis.setFormat(format);
    return grid;
}

// The points of a run between gaps as drawn in columns of the given width:
// of the readings falling in one column, the first, the lowest, the highest
// and the last, in time order. The line looks the same; a month of readings
// costs a few points per pixel instead of one per reading.
QList<QPointF> Thinned(const QList<QPointF>& run, double origin, double column)
{
    QList<QPointF> thinned;
    thinned.reserve(std::min<qsizetype>(run.size(), 4096));
    qsizetype i = 0;
    while (i < run.size()) {
        const double index = std::floor((run[i].x() - origin) / column);
        qsizetype end = i;
        qsizetype lowest = i;
        qsizetype highest = i;
        while (end < run.size() && std::floor((run[end].x() - origin) / column) == index) {
            if (run[end].y() < run[lowest].y())
                lowest = end;
            if (run[end].y() > run[highest].y())
                highest = end;
            ++end;
        }
        for (const qsizetype keep : {i, std::min(lowest, highest), std::max(lowest, highest), end - 1}) {
            if (thinned.isEmpty() || thinned.back() != run[keep])
                thinned.append(run[keep]);
        }
        i = end;
    }
    return thinned;
}

}  // namespace

ChartPlot::ChartPlot(QChart& chart, QObject* parent)
    : QObject(parent), chart_(chart), timeAxis_(new QDateTimeAxis(this)), temperatureAxis_(new QValueAxis(this)),
      humidityAxis_(new QValueAxis(this))
{
    timeAxis_->setTitleText(QStringLiteral("Idő"));
    temperatureAxis_->setTitleText(QStringLiteral("°C"));
    temperatureAxis_->setLabelFormat(QStringLiteral("%.1f"));
    humidityAxis_->setTitleText(QStringLiteral("%"));
    humidityAxis_->setLabelFormat(QStringLiteral("%.0f"));
    chart_.addAxis(timeAxis_, Qt::AlignBottom);
    chart_.addAxis(temperatureAxis_, Qt::AlignLeft);
    chart_.addAxis(humidityAxis_, Qt::AlignRight);
    chart_.legend()->setAlignment(Qt::AlignBottom);
    chart_.setLocalizeNumbers(true);   // the user's decimal separator, as in the grid
    humidityAxis_->setVisible(false);
}

QString ChartPlot::hoverText(const QString& label, SensorKind kind, const QPointF& point)
{
    const QString time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(point.x())).toString(QStringLiteral("yyyy.MM.dd. HH:mm:ss"));
    const QString unit = kind == SensorKind::Humidity ? QStringLiteral(" %") : QStringLiteral(" °C");
    return QStringLiteral("%1  %2: %3%4").arg(time, label, QLocale().toString(point.y(), 'f', 1), unit);
}

QString ChartPlot::limitText(const QString& label, SensorKind kind, const ChartLimit& limit)
{
    const QString unit = kind == SensorKind::Humidity ? QStringLiteral(" %") : QStringLiteral(" °C");
    const QString which = limit.critical
                              ? (limit.upper ? QStringLiteral("a riasztás felső határa")
                                             : QStringLiteral("a riasztás alsó határa"))
                              : (limit.upper ? QStringLiteral("a figyelmeztetés felső határa")
                                             : QStringLiteral("a figyelmeztetés alsó határa"));
    return QStringLiteral("%1 – %2: %3%4").arg(label, which, QLocale().toString(limit.value, 'f', 1), unit);
}

void ChartPlot::rebuild(const std::vector<SeriesKey>& keys)
{
    chart_.removeAllSeries();
    limitSeries_.clear();
    levelSeries_.clear();
    levelKeys_.clear();
    drawnLimits_.clear();
    lines_.clear();
    for (const SeriesKey& key : keys)
        lines_.push_back(Line{key, QString(), {}});
}

QLineSeries* ChartPlot::addSegment(Line& line, std::size_t index)
{
    const std::size_t lineIndex = static_cast<std::size_t>(&line - lines_.data());
    auto* segment = new QLineSeries();
    QPen pen(LineColours[lineIndex % LineColours.size()]);
    pen.setWidthF(2.0);
    if (line.key.kind == SensorKind::Humidity)
        pen.setStyle(Qt::DashLine);
    segment->setPen(pen);
    chart_.addSeries(segment);
    segment->attachAxis(timeAxis_);
    segment->attachAxis(line.key.kind == SensorKind::Humidity ? humidityAxis_ : temperatureAxis_);
    // Only the first piece of a line stands in the legend.
    for (QLegendMarker* marker : chart_.legend()->markers(segment))
        marker->setVisible(index == 0);
    connect(segment, &QLineSeries::hovered, this, [this, lineIndex, segment](const QPointF& point, bool state) {
        onHovered(lines_[lineIndex], segment, point, state);
    });
    line.segments.push_back(segment);
    return segment;
}

void ChartPlot::show(const ReadingHistory& history, int device, int columns)
{
    std::vector<ChartLine> lines;
    for (const SeriesKey& key : history.seriesOf(device))
        lines.push_back(ChartLine{key, SeriesLabel(history, key), history.points(key)});
    show(lines, device, columns, std::nullopt);
}

void ChartPlot::show(const std::vector<ChartLine>& shown, int device, int columns,
                     std::optional<std::pair<double, double>> span)
{
    std::vector<SeriesKey> keys;
    for (const ChartLine& line : shown)
        keys.push_back(line.key);
    bool same = device == device_ && keys.size() == lines_.size();
    for (std::size_t i = 0; same && i < keys.size(); ++i)
        same = keys[i] == lines_[i].key;
    if (!same)
        rebuild(keys);
    device_ = device;

    // Each line cut at its gaps; a gap never becomes a value.
    Range times;
    Range temperatures;
    Range humidities;
    bool humidity = false;
    std::vector<std::vector<QList<QPointF>>> runs(lines_.size());
    std::vector<std::vector<QList<QPointF>>> drawnPieces(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        line.label = shown[i].label;
        humidity = humidity || line.key.kind == SensorKind::Humidity;
        Range& values = line.key.kind == SensorKind::Humidity ? humidities : temperatures;
        runs[i].emplace_back();
        for (const HistoryPoint& point : shown[i].points) {
            const auto x = static_cast<double>(point.msecs);
            times.take(x);
            if (std::isnan(point.value)) {
                if (!runs[i].back().isEmpty())
                    runs[i].emplace_back();
                continue;
            }
            values.take(point.value);
            runs[i].back().append(QPointF(x, point.value));
        }
        if (runs[i].size() > 1 && runs[i].back().isEmpty())
            runs[i].pop_back();
    }
    // The bounds of the lines drawn, inside the value axes.
    std::vector<DrawnLimit> drawn;
    for (const ChartLimit& limit : limits_) {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].key.sensor != limit.sensor || !std::isfinite(limit.value))
                continue;
            (lines_[i].key.kind == SensorKind::Humidity ? humidities : temperatures).take(limit.value);
            drawn.push_back({i, limit});
            break;
        }
    }

    // The axes first: every change of a range lays out every line again,
    // so they change before the lines get their new points, and seldom.
    if (!span && !times.empty())
        span = std::pair(times.low, times.high);
    const TimeGrid grid = SetTimeRange(*timeAxis_, span);
    SetWithMargin(*temperatureAxis_, temperatures, 0.5, 0, 30);
    SetWithMargin(*humidityAxis_, humidities, 1.0, 0, 100);
    humidityAxis_->setVisible(humidity);

    // A line is drawn as pieces: those before the last tick stay as they
    // are from poll to poll; only the piece after it takes the new readings,
    // so a poll redraws a few points rather than a month of them.
    const double column = std::max((grid.high - grid.low) / std::max(columns, 100), 1.0);
    const double settled = times.empty()
                               ? grid.high
                               : std::floor((times.high + grid.offset) / grid.step) * grid.step - grid.offset;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::vector<QList<QPointF>> pieces;
        for (const QList<QPointF>& run : runs[i]) {
            const QList<QPointF> thinned = Thinned(run, grid.low, column);
            const auto cut = std::lower_bound(thinned.begin(), thinned.end(), settled,
                                              [](const QPointF& p, double x) { return p.x() < x; });
            if (cut == thinned.begin() || cut == thinned.end()) {
                pieces.push_back(thinned);
                continue;
            }
            pieces.emplace_back(thinned.begin(), cut);
            // The new piece starts where the settled one ends: no break between.
            pieces.emplace_back(cut - 1, thinned.end());
        }

        drawnPieces[i] = pieces;
        Line& line = lines_[i];
        while (line.segments.size() < pieces.size())
            addSegment(line, line.segments.size());
        while (line.segments.size() > pieces.size()) {
            QLineSeries* extra = line.segments.back();
            line.segments.pop_back();
            chart_.removeSeries(extra);
            delete extra;
        }
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            QLineSeries* segment = line.segments[p];
            if (segment->name() != line.label)
                segment->setName(line.label);
            if (segment->count() != pieces[p].size() || segment->points() != pieces[p])
                segment->replace(pieces[p]);
            // A line needs two points: a lone one (the first poll, or a
            // reading between two gaps) is drawn as a dot.
            segment->setPointsVisible(pieces[p].size() == 1);
        }
    }
    // After the lines: they stand first in the legend.
    drawLimits(drawn, grid.low, grid.high);
    drawLevels(drawnPieces, drawn);
}

AlarmMark ChartPlot::levelOf(double value, const std::vector<ChartLimit>& bounds)
{
    // The history keeps single precision and the devices send tenths: a
    // reading written with a bound's digits is on the bound, not past it.
    constexpr double Slack = 1e-4;
    AlarmMark level = AlarmMark::None;
    for (const ChartLimit& bound : bounds) {
        const bool past = bound.upper ? value > bound.value + Slack : value < bound.value - Slack;
        if (!past)
            continue;
        if (bound.critical)
            return bound.upper ? AlarmMark::CriticalHigh : AlarmMark::CriticalLow;
        level = bound.upper ? AlarmMark::WarningHigh : AlarmMark::WarningLow;
    }
    return level;
}

QString ChartPlot::levelName(AlarmMark level)
{
    switch (level) {
    case AlarmMark::CriticalHigh:
        return QStringLiteral("Riasztás: a felső határ felett");
    case AlarmMark::CriticalLow:
        return QStringLiteral("Riasztás: az alsó határ alatt");
    case AlarmMark::WarningHigh:
        return QStringLiteral("Figyelmeztetés: a felső határ felett");
    case AlarmMark::WarningLow:
        return QStringLiteral("Figyelmeztetés: az alsó határ alatt");
    case AlarmMark::None:
        break;
    }
    return QString();
}

void ChartPlot::drawLevels(const std::vector<std::vector<QList<QPointF>>>& pieces,
                           const std::vector<DrawnLimit>& drawn)
{
    // The drawn points of each line past its bounds, gathered by level and
    // by the axis they are read on; the worst level first in the legend.
    constexpr std::array<AlarmMark, 4> Levels{AlarmMark::CriticalHigh, AlarmMark::CriticalLow, AlarmMark::WarningHigh,
                                              AlarmMark::WarningLow};
    std::vector<std::pair<AlarmMark, SensorKind>> keys;
    std::vector<QList<QPointF>> points;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::vector<ChartLimit> bounds;
        for (const DrawnLimit& bound : drawn)
            if (bound.line == i)
                bounds.push_back(bound.limit);
        if (bounds.empty())
            continue;
        for (const QList<QPointF>& piece : pieces[i]) {
            for (const QPointF& point : piece) {
                const AlarmMark level = levelOf(point.y(), bounds);
                if (level == AlarmMark::None)
                    continue;
                const std::pair key(level, lines_[i].key.kind);
                auto found = std::find(keys.begin(), keys.end(), key);
                if (found == keys.end()) {
                    keys.push_back(key);
                    points.emplace_back();
                    found = keys.end() - 1;
                }
                QList<QPointF>& at = points[std::size_t(found - keys.begin())];
                if (at.isEmpty() || at.back() != point)
                    at.append(point);
            }
        }
    }
    std::vector<std::size_t> order(keys.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto rank = [&](std::size_t k) {
            return std::pair(std::find(Levels.begin(), Levels.end(), keys[k].first) - Levels.begin(),
                             int(keys[k].second));
        };
        return rank(a) < rank(b);
    });
    std::vector<std::pair<AlarmMark, SensorKind>> sorted;
    for (const std::size_t k : order)
        sorted.push_back(keys[k]);
    if (sorted != levelKeys_) {
        for (QScatterSeries* series : levelSeries_) {
            chart_.removeSeries(series);
            delete series;
        }
        levelSeries_.clear();
        levelKeys_ = sorted;
        for (const auto& [level, kind] : levelKeys_) {
            const CellStyle& style = *AlarmStyle(level);
            const auto colour = [](Colour c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); };
            auto* series = new QScatterSeries();
            series->setName(levelName(level));
            series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            series->setMarkerSize(7.0);
            series->setColor(colour(style.background));
            series->setBorderColor(colour(style.text));
            chart_.addSeries(series);
            series->attachAxis(timeAxis_);
            series->attachAxis(kind == SensorKind::Humidity ? humidityAxis_ : temperatureAxis_);
            // One legend entry per level, whichever axis.
            const bool first = std::find_if(levelKeys_.begin(), levelKeys_.end(), [level = level](const auto& key) {
                                   return key.first == level;
                               })->second == kind;
            for (QLegendMarker* marker : chart_.legend()->markers(series))
                marker->setVisible(first);
            connect(series, &QScatterSeries::hovered, this, [this, series, kind = kind](const QPointF& point, bool state) {
                emit hovered(state ? hoverText(series->name(), kind, point) : QString());
            });
            levelSeries_.push_back(series);
        }
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        QScatterSeries* series = levelSeries_[k];
        const QList<QPointF>& wanted = points[order[k]];
        if (series->count() != wanted.size() || series->points() != wanted)
            series->replace(wanted);
    }
}

void ChartPlot::removeLimitSeries()
{
    for (QLineSeries* series : limitSeries_) {
        chart_.removeSeries(series);
        delete series;
    }
    limitSeries_.clear();
}

void ChartPlot::drawLimits(const std::vector<DrawnLimit>& drawn, double from, double to)
{
    if (drawn != drawnLimits_) {
        removeLimitSeries();
        drawnLimits_ = drawn;
        auto add = [this](const QPen& pen, const QString& name, SensorKind kind, bool inLegend) {
            auto* series = new QLineSeries();
            series->setPen(pen);
            series->setName(name);
            chart_.addSeries(series);
            series->attachAxis(timeAxis_);
            series->attachAxis(kind == SensorKind::Humidity ? humidityAxis_ : temperatureAxis_);
            for (QLegendMarker* marker : chart_.legend()->markers(series))
                marker->setVisible(inLegend);
            limitSeries_.push_back(series);
            return series;
        };
        bool critical = false;
        bool warning = false;
        for (const DrawnLimit& bound : drawn) {
            const Line& line = lines_[bound.line];
            QPen pen(LineColours[bound.line % LineColours.size()]);
            pen.setWidthF(1.0);
            pen.setStyle(bound.limit.critical ? Qt::DashLine : Qt::DotLine);
            QLineSeries* series = add(pen, QString(), line.key.kind, false);
            connect(series, &QLineSeries::hovered, this,
                    [this, series](const QPointF&, bool state) { emit hovered(state ? series->name() : QString()); });
            (bound.limit.critical ? critical : warning) = true;
        }
        // What the two kinds of thin lines stand for, in grey.
        for (const bool kind : {true, false}) {
            if (!(kind ? critical : warning))
                continue;
            QPen pen(Qt::darkGray);
            pen.setWidthF(1.0);
            pen.setStyle(kind ? Qt::DashLine : Qt::DotLine);
            add(pen, kind ? QStringLiteral("Riasztási határ") : QStringLiteral("Figyelmeztetési határ"),
                SensorKind::Temperature, true);
        }
    }
    for (std::size_t i = 0; i < drawnLimits_.size(); ++i) {
        // The line's name may change with what the device calls its sensor.
        const Line& line = lines_[drawnLimits_[i].line];
        const QString text = limitText(line.label, line.key.kind, drawnLimits_[i].limit);
        if (limitSeries_[i]->name() != text)
            limitSeries_[i]->setName(text);
        const double value = drawnLimits_[i].limit.value;
        const QList<QPointF> points{QPointF(from, value), QPointF(to, value)};
        if (limitSeries_[i]->points() != points)
            limitSeries_[i]->replace(points);
    }
}

void ChartPlot::onHovered(const Line& line, QLineSeries*, const QPointF& point, bool state)
{
    if (!state) {
        emit hovered(QString());
        return;
    }
    // The nearest reading in time anywhere on the line, not the spot on the
    // line between two.
    std::optional<QPointF> nearest;
    for (const QLineSeries* segment : line.segments) {
        for (const QPointF& candidate : segment->points()) {
            if (!nearest || std::abs(candidate.x() - point.x()) < std::abs(nearest->x() - point.x()))
                nearest = candidate;
        }
    }
    if (nearest)
        emit hovered(hoverText(line.label, line.key.kind, *nearest));
}
