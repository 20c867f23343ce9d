#pragma once

#include "alarm/alarm_limits.h"
#include "core/text.h"
#include "polling/history_source.h"
#include "polling/reading_history.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class ChartPlot;
struct ChartLine;
class QChart;
class QChartView;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;

// The non-modal window "Grafikon": the lines of one configured device,
// chosen by its name and line number, over a chosen range of time, as the
// monitor's history source gives them (this run's readings and earlier
// runs' from the measurement database, read off this thread and reduced
// there to a few points per pixel). It only reads them; whoever records the
// polls calls Refresh when a poll has ended. The wheel zooms around the
// mouse, dragging pans, "Most" follows the newest readings again.
class ChartWindow final : public QWidget {
    Q_OBJECT
public:
    // history: this run's devices' names and changes; source: the lines.
    // Both outlive the window.
    ChartWindow(const ReadingHistory& history, const HistorySource& source, QWidget* parent = nullptr);

    // The hosts of the configured devices, in line order: the list offers
    // one entry each, named by the device's name or, until it answered, its
    // host.
    void setHosts(std::vector<Text> hosts);

    // Takes in what the history gained: the device names in the list and,
    // when the shown device has new readings, its lines and axes.
    void refresh();
    void selectDevice(int device);
    int device() const { return device_; }

    // Asks the source again: its devices or its database changed.
    void reread() { showLines(); }

    // The alarm limits of every device ("riasztas.ini" as the alarms use it
    // now): the shown device's bounds are drawn across the chart.
    void setLimits(const std::vector<AlarmLimit>& limits);

    // The ranges the list offers: the last hour, day, week, 30 days, year,
    // or one given from and to.
    static constexpr int CustomRange = 5;
    void selectRange(int index);
    // Shows [from, to) (seconds since the epoch) and stops following.
    void showRange(qint64 from, qint64 to);
    // Follows the newest readings again, keeping the span.
    void followNewest();
    bool followsNewest() const { return live_; }
    // The range shown, seconds since the epoch.
    std::pair<qint64, qint64> shownRange() const { return {from_, to_}; }

    // The chart as a PNG image; false when the file could not be written.
    bool savePng(const QString& path);
    // The shown device's readings over the shown range as CSV in the user's
    // conventions, as the source gives them (from the database when there
    // is one, read off this thread; otherwise this run's lines), written
    // once read: told by csvSaved.
    void saveCsv(const QString& path);

    QComboBox* deviceList() const { return deviceList_; }
    QComboBox* rangeList() const { return rangeList_; }
    QPushButton* nowButton() const { return now_; }
    QDateTimeEdit* fromEdit() const { return fromEdit_; }
    QDateTimeEdit* toEdit() const { return toEdit_; }
    QPushButton* saveImageButton() const { return saveImage_; }
    QPushButton* saveCsvButton() const { return saveCsv_; }
    QChartView* view() const { return view_; }
    QLabel* hoverLine() const { return hoverLine_; }
    QChart* chart() const { return chart_; }
    ChartPlot& plot() const { return *plot_; }

signals:
    // A reading of the database has been drawn.
    void databaseRead();
    // SaveCsv's file was written, or could not be (or read).
    void csvSaved(const QString& path, bool saved);

private:
    void updateDeviceList();
    QString suggestedCsvName() const;
    void draw(const std::vector<HistoryLine>& lines, int columns);
    void zoomAt(double anchorMs, double factor);
    // The save dialog, then save with the path chosen.
    void askAndSave(const QString& filter, const QString& suggested, std::function<void(const QString&)> save);
    void showSaveError(const QString& path);
    void showLines();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:

    const ReadingHistory& history_;
    const HistorySource& source_;
    std::vector<Text> hosts_;
    QComboBox* deviceList_ = nullptr;
    QPushButton* saveImage_ = nullptr;
    QPushButton* saveCsv_ = nullptr;
    QChartView* view_ = nullptr;
    QLabel* hoverLine_ = nullptr;
    QChart* chart_ = nullptr;
    ChartPlot* plot_ = nullptr;
    int device_ = 0;
    quint64 shownRevision_ = ~quint64{0};

    QComboBox* rangeList_ = nullptr;
    QDateTimeEdit* fromEdit_ = nullptr;
    QDateTimeEdit* toEdit_ = nullptr;
    QPushButton* now_ = nullptr;
    bool live_ = true;
    qint64 span_ = 86400;
    qint64 from_ = 0;
    qint64 to_ = 0;
    std::optional<QPoint> dragFrom_;
    std::pair<qint64, qint64> dragRange_;

    std::vector<AlarmLimit> limits_;
    quint64 request_ = 0;   // the last lines asked of the source
};
