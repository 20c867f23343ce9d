#pragma once

#include "core/monitor_state.h"
#include "polling/reading_history.h"

#include <QString>
#include <QWidget>

class ChartPlot;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QPushButton;

// The non-modal window "Grafikon": the lines of one configured device,
// chosen by its name and line number, drawn from the history. It only
// reads the history; whoever records the polls calls Refresh when a poll
// has ended.
class ChartWindow final : public QWidget {
    Q_OBJECT
public:
    ChartWindow(const ReadingHistory& history, const MonitorState& state, QWidget* parent = nullptr);

    // Takes in what the history gained: the device names in the list and,
    // when the shown device has new readings, its lines and axes.
    void Refresh();
    void SelectDevice(int device);
    int Device() const { return device_; }

    // The chart as a PNG image and the shown lines as CSV text; false when
    // the file could not be written.
    bool SavePng(const QString& path);
    bool SaveCsv(const QString& path) const;

    QComboBox* DeviceList = nullptr;
    QPushButton* SaveImage = nullptr;
    QPushButton* SaveCsvButton = nullptr;
    QChartView* View = nullptr;
    QLabel* HoverLine = nullptr;
    QChart* Chart() const { return chart_; }
    ChartPlot& Plot() const { return *plot_; }

private:
    void UpdateDeviceList();
    void AskAndSave(const QString& filter, const QString& suggested, bool (ChartWindow::*save)(const QString&));
    void ShowSaveError(const QString& path);
    bool SaveCsvSlot(const QString& path) { return SaveCsv(path); }
    void ShowLines();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:

    const ReadingHistory& history_;
    const MonitorState& state_;
    QChart* chart_ = nullptr;
    ChartPlot* plot_ = nullptr;
    int device_ = 0;
    quint64 shownRevision_ = ~quint64{0};
};
