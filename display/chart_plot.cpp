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
#include <QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

// Distinct colours for up to six sensors and the humidity.
const std::array<QColor, 7> LineColours{QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                        QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                        QColor(0x17, 0xbe, 0xcf)};

struct Range {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool Empty() const { return low > high; }
    void Take(double value)
    {
        low = std::min(low, value);
        high = std::max(high, value);
    }
};

// A tenth of the span on each side, at least minimum, so a flat line sits
// inside the chart rather than on its edge.
void SetWithMargin(QValueAxis& axis, const Range& range, double minimum, double emptyLow, double emptyHigh)
{
    if (range.Empty()) {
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

}  // namespace

ChartPlot::ChartPlot(QChart& chart, QObject* parent)
    : QObject(parent), chart_(chart), timeAxis_(new QDateTimeAxis(this)), temperatureAxis_(new QValueAxis(this)),
      humidityAxis_(new QValueAxis(this))
{
    timeAxis_->setTitleText(QStringLiteral("Idő"));
    timeAxis_->setTickCount(7);
    temperatureAxis_->setTitleText(QStringLiteral("°C"));
    temperatureAxis_->setLabelFormat(QStringLiteral("%.1f"));
    humidityAxis_->setTitleText(QStringLiteral("%"));
    humidityAxis_->setLabelFormat(QStringLiteral("%.0f"));
    chart_.addAxis(timeAxis_, Qt::AlignBottom);
    chart_.addAxis(temperatureAxis_, Qt::AlignLeft);
    chart_.addAxis(humidityAxis_, Qt::AlignRight);
    chart_.legend()->setAlignment(Qt::AlignBottom);
    humidityAxis_->setVisible(false);
}

QString ChartPlot::HoverText(const QString& label, SensorKind kind, const QPointF& point)
{
    const QString time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(point.x())).toString(QStringLiteral("yyyy.MM.dd. HH:mm:ss"));
    const QString unit = kind == SensorKind::Humidity ? QStringLiteral(" %") : QStringLiteral(" °C");
    return QStringLiteral("%1  %2: %3%4").arg(time, label, QLocale().toString(point.y(), 'f', 1), unit);
}

void ChartPlot::Rebuild(const std::vector<SeriesKey>& keys)
{
    chart_.removeAllSeries();
    lines_.clear();
    for (const SeriesKey& key : keys)
        lines_.push_back(Line{key, QString(), {}});
}

QLineSeries* ChartPlot::AddSegment(Line& line, std::size_t index)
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
        OnHovered(lines_[lineIndex], segment, point, state);
    });
    line.segments.push_back(segment);
    return segment;
}

void ChartPlot::Show(const ReadingHistory& history, int device)
{
    const std::vector<SeriesKey> keys = history.SeriesOf(device);
    bool same = device == device_ && keys.size() == lines_.size();
    for (std::size_t i = 0; same && i < keys.size(); ++i)
        same = keys[i] == lines_[i].key;
    if (!same)
        Rebuild(keys);
    device_ = device;

    // Each line cut at its gaps; a gap never becomes a value.
    Range times;
    Range temperatures;
    Range humidities;
    bool humidity = false;
    std::vector<std::vector<QList<QPointF>>> pieces(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        line.label = SeriesLabel(history, line.key);
        humidity = humidity || line.key.kind == SensorKind::Humidity;
        Range& values = line.key.kind == SensorKind::Humidity ? humidities : temperatures;
        std::vector<QList<QPointF>>& linePieces = pieces[i];
        linePieces.emplace_back();
        for (const HistoryPoint& point : history.Points(line.key)) {
            const auto x = static_cast<double>(point.msecs);
            times.Take(x);
            if (std::isnan(point.value)) {
                if (!linePieces.back().isEmpty())
                    linePieces.emplace_back();
                continue;
            }
            values.Take(point.value);
            linePieces.back().append(QPointF(x, point.value));
        }
        if (linePieces.size() > 1 && linePieces.back().isEmpty())
            linePieces.pop_back();
    }

    // The axes first: every change of a range lays out every line again,
    // so they change before the lines get their new points, not after.
    if (times.Empty()) {
        const QDateTime now = QDateTime::currentDateTime();
        timeAxis_->setRange(now.addSecs(-600), now);
    } else {
        const double margin = std::max((times.high - times.low) * 0.02, 5000.0);
        timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(times.low - margin)),
                            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(times.high + margin)));
    }
    const double span = times.Empty() ? 0 : times.high - times.low;
    timeAxis_->setFormat(span > 86400000.0   ? QStringLiteral("MM.dd. HH:mm")
                         : span > 7200000.0  ? QStringLiteral("HH:mm")
                                             : QStringLiteral("HH:mm:ss"));
    SetWithMargin(*temperatureAxis_, temperatures, 0.5, 0, 30);
    SetWithMargin(*humidityAxis_, humidities, 1.0, 0, 100);
    humidityAxis_->setVisible(humidity);

    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        while (line.segments.size() < pieces[i].size())
            AddSegment(line, line.segments.size());
        while (line.segments.size() > pieces[i].size()) {
            QLineSeries* extra = line.segments.back();
            line.segments.pop_back();
            chart_.removeSeries(extra);
            delete extra;
        }
        for (std::size_t p = 0; p < pieces[i].size(); ++p) {
            if (line.segments[p]->name() != line.label)
                line.segments[p]->setName(line.label);
            line.segments[p]->replace(pieces[i][p]);
        }
    }
}

void ChartPlot::OnHovered(const Line& line, QLineSeries* segment, const QPointF& point, bool state)
{
    if (!state) {
        emit Hovered(QString());
        return;
    }
    // The nearest reading in time, not the spot on the line between two.
    const QList<QPointF> points = segment->points();
    if (points.isEmpty())
        return;
    const auto after = std::lower_bound(points.begin(), points.end(), point.x(),
                                        [](const QPointF& p, double x) { return p.x() < x; });
    auto nearest = after == points.end() ? after - 1 : after;
    if (after != points.begin() && after != points.end() && point.x() - (after - 1)->x() < after->x() - point.x())
        nearest = after - 1;
    emit Hovered(HoverText(line.label, line.key.kind, *nearest));
}
