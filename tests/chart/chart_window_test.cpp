// The chart window against the simulated thermometers: its lines, axes and
// exports after real polls through the program's window.
#include "chart_fixture.h"

#include "core/text_encoding.h"
#include "display/chart_plot.h"
#include "display/status_grid.h"
#include "polling/history_csv.h"
#include "polling/sensor_values.h"
#include "storage/csv_export.h"
#include "storage/measurement_reader.h"

#include <QApplication>
#include <QChartView>
#include <QSignalSpy>
#include <QComboBox>
#include <QLabel>
#include <QDateTimeAxis>
#include <QImage>
#include <QValueAxis>
#include <QXYSeries>

#include <algorithm>
#include <cmath>

namespace {

const QDateTime FirstPoll(QDate(2026, 12, 15), QTime(10, 0, 0));
const QDateTime SecondPoll = FirstPoll.addSecs(10);

// What one demo device shows: its lines in legend order, and the grid
// columns their values are read from.
struct DemoDevice {
    QByteArray community;
    QString listed;   // its entry in the device list
    // Runs in step with valueColumns: the name at index i belongs to the value in the column at
    // index i. For the second device "Mérőasztal (%)" is read from column 2, "Mérőasztal" from 3
    // and "Ablak mellett" from 5.
    QStringList lines;
    std::vector<int> valueColumns;
    bool humidity;
};

// The position here is the device number used below: SetUp starts the simulated devices in this
// order, the device list has the same index, and the grid row is the index plus one. Tests also
// pick devices by number, such as 1 for its humidity, so reordering the entries changes what they
// check.
const std::vector<DemoDevice> Devices = {
    {"d6-new", QStringLiteral("1. Gépterem-2"),
     {QStringLiteral("Szekrény A"), QStringLiteral("Szekrény B"), QStringLiteral("Szekrény C"),
      QStringLiteral("Szekrény D"), QStringLiteral("Akkumulátor"), QStringLiteral("Tető")},
     {2, 4, 6, 8, 10, 12},
     false},
    {"rh-new", QStringLiteral("2. Labor-1"),
     {QStringLiteral("Mérőasztal (%)"), QStringLiteral("Mérőasztal"), QStringLiteral("Ablak mellett")},
     {2, 3, 5},
     true},
    {"d2-old", QStringLiteral("3. Iroda-1"), {QStringLiteral("Iroda"), QStringLiteral("Folyosó")}, {3, 5}, false},
};

// A value cell of the grid ("21,3 C°", "50,3 %") as a number.
double GridValue(const Text& cell)
{
    // Cuts the unit off at the first space, so "21,3 C°" leaves "21,3", which SensorNumber turns
    // into 21.3.
    const std::optional<double> value = SensorNumber(cell.left(cell.indexOf(' ')));
    EXPECT_TRUE(value.has_value()) << cell.toStdString();
    // NaN compares false with everything, so a cell that could not be read also fails the later
    // comparisons instead of passing as some number.
    return value.value_or(std::nan(""));
}

class ChartWindowTest : public ChartFixture {
protected:
    void SetUp() override
    {
        ChartFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be
        // looked for here before start() builds on what was set up.
        if (HasFatalFailure())
            return;
        QList<QByteArray> communities;
        for (const DemoDevice& device : Devices)
            communities << device.community;
        start(communities);
    }

    // The values each device's row showed after a poll, by device.
    std::vector<std::vector<double>> gridValues() const
    {
        // Indexed [device][line], with the lines in legend order. It holds only what the grid
        // shows at this moment, and the next poll overwrites the cells, so a test that needs both
        // polls calls this after each one.
        std::vector<std::vector<double>> values;
        for (std::size_t device = 0; device < Devices.size(); ++device) {
            values.emplace_back();
            for (int column : Devices[device].valueColumns)
                values.back().push_back(GridValue(form->grid()->cell(column, static_cast<int>(device) + 1)));
        }
        return values;
    }
};

}  // namespace

// The chart is opened before any poll, so both polls have to reach a window that is already
// showing. The grid is the reference: each point's height must match the value its row showed
// after the same poll, and its x must be that poll's time in milliseconds.
TEST_F(ChartWindowTest, EachSensorIsALineWithItsNameAndTheValuesOfBothPolls)
{
    ChartWindow& chart = openChart();
    EXPECT_TRUE(chart.isVisible());
    EXPECT_EQ(chart.windowTitle(), QStringLiteral("Grafikon"));
    EXPECT_FALSE(chart.isModal());
    EXPECT_EQ(chart.deviceList()->itemText(0), QStringLiteral("1. 127.0.0.1")) << "no name before the first answer";

    ASSERT_TRUE(pollAt(FirstPoll));
    const auto first = gridValues();
    ASSERT_TRUE(pollAt(SecondPoll));
    const auto second = gridValues();

    for (std::size_t device = 0; device < Devices.size(); ++device) {
        const DemoDevice& demo = Devices[device];
        SCOPED_TRACE(demo.community.toStdString());
        EXPECT_EQ(chart.deviceList()->itemText(static_cast<int>(device)), demo.listed);
        chart.deviceList()->setCurrentIndex(static_cast<int>(device));   // as the user chooses it
        ASSERT_EQ(chart.device(), static_cast<int>(device));

        const std::vector<ShownLine> lines = ShownLines(*chart.chart());
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(demo.lines.size()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(demo.lines[static_cast<qsizetype>(i)].toStdString());
            EXPECT_EQ(lines[i].name, demo.lines[static_cast<qsizetype>(i)]);
            ASSERT_EQ(lines[i].points.size(), 2);
            EXPECT_EQ(lines[i].points[0].x(), static_cast<double>(FirstPoll.toMSecsSinceEpoch()));
            EXPECT_EQ(lines[i].points[1].x(), static_cast<double>(SecondPoll.toMSecsSinceEpoch()));
            // Kept in single precision: equal to the shown tenth well within it.
            EXPECT_NEAR(lines[i].points[0].y(), first[device][i], 1e-4);
            EXPECT_NEAR(lines[i].points[1].y(), second[device][i], 1e-4);
        }
    }
}

// After the first poll each line has one point, and a line needs two: the
// lone point is drawn as a dot, not left out of a chart that looks empty.
TEST_F(ChartWindowTest, TheFirstPollsLonePointIsDrawn)
{
    ChartWindow& chart = openChart();
    ASSERT_TRUE(pollAt(FirstPoll));
    chart.deviceList()->setCurrentIndex(2);
    const std::vector<ShownLine> lines = ShownLines(*chart.chart());
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines[0].points.size(), 1);
    auto* first = qobject_cast<QXYSeries*>(chart.chart()->series().value(0));
    ASSERT_NE(first, nullptr);
    const QColor colour = first->pen().color();

    // Pending layout and paint events have to run first, or plotArea() and the grab could describe
    // an earlier state of the view.
    QApplication::processEvents();
    const QImage image = chart.view()->grab().toImage();
    const qreal ratio = chart.view()->devicePixelRatio();
    // The plot rectangle goes from chart to scene to view coordinates, which are logical pixels.
    // The grabbed image has physical ones, so the loops multiply by the ratio: at a ratio of 2, a
    // left edge of 40 starts the scan at image column 80. Staying inside the plot keeps a legend
    // marker of the same colour out of the count.
    const QRect plot = chart.view()->mapFromScene(chart.chart()->mapToScene(chart.chart()->plotArea()))
                           .boundingRect();
    int inked = 0;
    for (int y = int(plot.top() * ratio); y < int(plot.bottom() * ratio); ++y) {
        for (int x = int(plot.left() * ratio); x < int(plot.right() * ratio); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Antialiasing blends the dot's edge with the background, so a pixel counts when each
            // channel is within 30 of the pen's colour.
            if (std::abs(pixel.red() - colour.red()) < 30 && std::abs(pixel.green() - colour.green()) < 30 &&
                std::abs(pixel.blue() - colour.blue()) < 30)
                ++inked;
        }
    }
    EXPECT_GT(inked, 10) << "the first line's lone point shows in the plot";
}

TEST_F(ChartWindowTest, TemperaturesOnTheDegreeAxisHumidityOnThePercentAxisTimeAlongTheBottom)
{
    ChartWindow& chart = openChart();
    ASSERT_TRUE(pollAt(FirstPoll));
    ASSERT_TRUE(pollAt(SecondPoll));

    // Device 0 has temperatures only and device 1 has both kinds, so the pair covers the percent
    // axis both hidden and shown.
    for (const int device : {0, 1}) {
        SCOPED_TRACE(device);
        chart.deviceList()->setCurrentIndex(device);
        QChart& plot = *chart.chart();
        const auto bottom = plot.axes(Qt::Horizontal);
        ASSERT_EQ(bottom.size(), 1);
        auto* time = qobject_cast<QDateTimeAxis*>(bottom.front());
        ASSERT_NE(time, nullptr);
        EXPECT_LT(time->min(), FirstPoll);
        EXPECT_GT(time->max(), SecondPoll);

        for (const ShownLine& line : ShownLines(plot)) {
            SCOPED_TRACE(line.name.toStdString());
            const bool humidity = line.name.endsWith(QStringLiteral("(%)"));
            for (QLineSeries* piece : line.pieces) {
                // A series is attached to the time axis as well as to a value axis, and the
                // orientation tells them apart. Every piece is checked, since one left on the
                // other value axis would be drawn at the wrong scale.
                QValueAxis* axis = nullptr;
                for (QAbstractAxis* attached : piece->attachedAxes()) {
                    if (attached->orientation() == Qt::Vertical)
                        axis = qobject_cast<QValueAxis*>(attached);
                }
                ASSERT_NE(axis, nullptr);
                EXPECT_EQ(axis->titleText(), humidity ? QStringLiteral("%") : QStringLiteral("°C"));
                EXPECT_EQ(axis->alignment(), humidity ? Qt::AlignRight : Qt::AlignLeft);
                EXPECT_TRUE(axis->isVisible());
                // The axis follows the data with room on both sides.
                for (const QPointF& point : line.points) {
                    EXPECT_LT(axis->min(), point.y());
                    EXPECT_GT(axis->max(), point.y());
                }
            }
        }
        EXPECT_EQ(chart.plot().humidityAxis()->isVisible(), device == 1) << "the % axis only where there is humidity";
    }
}

TEST_F(ChartWindowTest, SavesThePictureAsPngAndTheShownLinesAsCsv)
{
    ChartWindow& chart = openChart();
    ASSERT_TRUE(pollAt(FirstPoll));
    ASSERT_TRUE(pollAt(SecondPoll));
    chart.deviceList()->setCurrentIndex(1);

    const QString png = dir.filePath("grafikon.png");
    ASSERT_TRUE(chart.savePng(png));
    QImage image;
    ASSERT_TRUE(image.load(png, "PNG"));
    // The size is in physical pixels: a 600 by 400 view at a ratio of 2 has to give a 1200 by 800
    // picture.
    EXPECT_EQ(image.size(), chart.view()->size() * chart.view()->devicePixelRatio());
    // Not a blank picture: the lines are drawn in their colours.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 10);

    // The shown range from the database, once both polls are in it, in
    // the user's conventions: numbered sensors, times with their offset.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Each try opens the database afresh and takes a failed open as not ready yet, so the
            // wait goes on until both polls are stored or ten seconds have passed. Without it the
            // export could run before the second row exists.
            MeasurementReader reader(monitor->storeFile().bytes());
            return !reader.open() && reader.connection().queryInteger("SELECT count(*) FROM poll").value_or(0) >= 2;
        },
        10000));
    const QString csv = dir.filePath("grafikon.csv");
    // Read off the window's thread, written once read.
    QSignalSpy saved(&chart, &ChartWindow::csvSaved);
    chart.saveCsv(csv);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 1; }, 10000));
    EXPECT_EQ(saved[0][0].toString(), csv);
    ASSERT_TRUE(saved[0][1].toBool());
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    const CsvConventions conventions = CsvConventionsFor(QLocale());
    // Written with commas and then switched to the locale's separator, which works because no name
    // here contains a comma.
    const QString header = QStringLiteral("Idő,1 Mérőasztal (%),2 Mérőasztal,3 Ablak mellett,Helyi idő\r\n")
                               .replace(u',', conventions.separator);
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"
                                + (header + IsoTimeWithOffset(FirstPoll.toSecsSinceEpoch()) + conventions.separator)
                                      .toUtf8()))
        << text.toStdString();
    EXPECT_EQ(text.count("\r\n"), 3);

    // A file that cannot be written is reported, not taken for saved.
    chart.saveCsv(dir.filePath("nincs/ilyen/mappa.csv"));
    // A failed export has to emit csvSaved too, with false as its second argument; without the
    // signal this wait would time out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() == 2; }, 10000));
    EXPECT_FALSE(saved[1][1].toBool());
    EXPECT_FALSE(chart.savePng(dir.filePath("nincs/ilyen/mappa.png")));
}

TEST_F(ChartWindowTest, HoveringALineShowsTheTimeAndValueOfTheNearestReading)
{
    ChartWindow& chart = openChart();
    ASSERT_TRUE(pollAt(FirstPoll));
    ASSERT_TRUE(pollAt(SecondPoll));
    const auto second = gridValues();
    chart.deviceList()->setCurrentIndex(1);
    const std::vector<ShownLine> lines = ShownLines(*chart.chart());
    ASSERT_EQ(lines.size(), 3u);

    // Over the humidity line, closer to the second reading than the first.
    const QPointF between(static_cast<double>(FirstPoll.addSecs(7).toMSecsSinceEpoch()), 0);
    emit lines[0].pieces.front()->hovered(between, true);
    EXPECT_EQ(chart.hoverLine()->text(), QStringLiteral("2026.12.15. 10:00:10  Mérőasztal (%): %1 %")
                                           .arg(QLocale().toString(second[1][0], 'f', 1)));
    emit lines[2].pieces.front()->hovered(QPointF(static_cast<double>(FirstPoll.toMSecsSinceEpoch()), 0), true);
    EXPECT_TRUE(chart.hoverLine()->text().startsWith(QStringLiteral("2026.12.15. 10:00:00  Ablak mellett: ")));
    EXPECT_TRUE(chart.hoverLine()->text().endsWith(QStringLiteral(" °C")));
    emit lines[2].pieces.front()->hovered(between, false);
    EXPECT_EQ(chart.hoverLine()->text().trimmed(), QString());
}

TEST(ChartPlotGaps, AMissingReadingBreaksTheLineAndIsNeverDrawnAsZero)
{
    ReadingHistory history;
    const qint64 start = FirstPoll.toSecsSinceEpoch();
    const SeriesKey rack{5, 1, SensorKind::Temperature};
    const SeriesKey dead{5, 2, SensorKind::Temperature};
    history.setSensorName(rack, "Rack");
    // Readings ten seconds apart: 20 and 21 at 0 and 10 s, a gap at 20, then 22 and 23 at 30 and
    // 40, and a gap at 50. That leaves two runs, {0, 10} and {30, 40}, in the form spansNoGap
    // takes them.
    const std::optional<double> readings[] = {20.0, 21.0, std::nullopt, 22.0, 23.0, std::nullopt};
    for (int i = 0; i < 6; ++i) {
        history.add(rack, start + 10 * i, readings[i]);
        history.add(dead, start + 10 * i, std::nullopt);
    }
    QChart chart;
    ChartPlot plot(chart);
    plot.show(history, 5);

    // No piece of the line reaches across a gap.
    const auto spansNoGap = [&](const ShownLine& line, const std::vector<std::pair<qint64, qint64>>& runs) {
        // A piece passes when a single run holds both its ends. One from 10 to 30 s would start in
        // the first run and end in the second, so it fails. Empty pieces draw nothing and are
        // passed over.
        for (QLineSeries* piece : line.pieces) {
            const QList<QPointF> points = piece->points();
            if (points.isEmpty())
                continue;
            const bool within = std::any_of(runs.begin(), runs.end(), [&](const auto& run) {
                return points.front().x() >= (start + run.first) * 1000.0 && points.back().x() <= (start + run.second) * 1000.0;
            });
            if (!within)
                return false;
        }
        return true;
    };
    const std::vector<ShownLine> lines = ShownLines(chart);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, QStringLiteral("Rack"));
    EXPECT_EQ(lines[0].points, QList<QPointF>({{start * 1000.0, 20.0},
                                               {(start + 10) * 1000.0, 21.0},
                                               {(start + 30) * 1000.0, 22.0},
                                               {(start + 40) * 1000.0, 23.0}}));
    EXPECT_TRUE(spansNoGap(lines[0], {{0, 10}, {30, 40}}));
    for (QLineSeries* piece : lines[0].pieces)
        EXPECT_EQ(piece->pen(), lines[0].pieces.front()->pen()) << "the pieces of a line look alike";
    // A sensor that never answered is named in the legend and draws nothing.
    EXPECT_EQ(lines[1].name, QStringLiteral("---"));
    EXPECT_TRUE(lines[1].points.isEmpty());

    // A reading after the last gap does not join the line across it.
    history.add(rack, start + 60, 24.0);
    // The new point at 60 s follows the gap at 50, so it forms a run of its own, {60, 60}.
    plot.show(history, 5);
    const std::vector<ShownLine> later = ShownLines(chart);
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].points.size(), 5);
    EXPECT_EQ(later[0].points.back(), QPointF((start + 60) * 1000.0, 24.0));
    EXPECT_TRUE(spansNoGap(later[0], {{0, 10}, {30, 40}, {60, 60}}));
}
