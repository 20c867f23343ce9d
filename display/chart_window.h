#pragma once

#include "core/text.h"
#include "polling/reading_history.h"

#include <QString>
#include <QWidget>

#include <vector>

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
    explicit ChartWindow(const ReadingHistory& history, QWidget* parent = nullptr);

    // The hosts of the configured devices, in line order: the list offers
    // one entry each, named by the device's name or, until it answered, its
    // host.
    void SetHosts(std::vector<Text> hosts);

    // Takes in what the history gained: the device names in the list and,
    // when the shown device has new readings, its lines and axes.
    void Refresh();
    void SelectDevice(int device);
    int Device() const { return device_; }

    // The chart as a PNG image and the shown lines as CSV text; false when
    // the file could not be written.
    bool SavePng(const QString& path);
    bool SaveCsv(const QString& path) const;

    QComboBox* deviceList() const { return deviceList_; }
    QPushButton* saveImageButton() const { return saveImage_; }
    QPushButton* saveCsvButton() const { return saveCsv_; }
    QChartView* view() const { return view_; }
    QLabel* hoverLine() const { return hoverLine_; }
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
};
