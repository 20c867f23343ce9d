#include "display/chart_window.h"

#include "core/text_encoding.h"
#include "display/chart_plot.h"
#include "polling/history_csv.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

ChartWindow::ChartWindow(const ReadingHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history)
{
    setWindowTitle(QStringLiteral("Grafikon"));
    resize(1000, 600);

    auto* choose = new QLabel(QStringLiteral("&Eszköz:"), this);
    deviceList_ = new QComboBox(this);
    deviceList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    choose->setBuddy(deviceList_);
    saveImage_ = new QPushButton(QStringLiteral("Mentés &képként…"), this);
    saveCsv_ = new QPushButton(QStringLiteral("Mentés &CSV-ként…"), this);

    chart_ = new QChart();
    plot_ = new ChartPlot(*chart_, this);
    view_ = new QChartView(chart_, this);   // the view owns the chart
    view_->setRenderHint(QPainter::Antialiasing);
    hoverLine_ = new QLabel(this);
    hoverLine_->setText(QStringLiteral(" "));

    auto* top = new QHBoxLayout();
    top->addWidget(choose);
    top->addWidget(deviceList_);
    top->addStretch(1);
    top->addWidget(saveImage_);
    top->addWidget(saveCsv_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    layout->addWidget(hoverLine_);

    UpdateDeviceList();
    connect(deviceList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            SelectDevice(index);
    });
    connect(plot_, &ChartPlot::Hovered, this, [this](const QString& text) {
        hoverLine_->setText(text.isEmpty() ? QStringLiteral(" ") : text);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), text, view_);
    });
    connect(saveImage_, &QPushButton::clicked, this, [this] {
        AskAndSave(QStringLiteral("PNG kép (*.png)"), QStringLiteral("grafikon.png"), &ChartWindow::SavePng);
    });
    connect(saveCsv_, &QPushButton::clicked, this, [this] {
        AskAndSave(QStringLiteral("CSV fájl (*.csv)"), QStringLiteral("grafikon.csv"), &ChartWindow::SaveCsvSlot);
    });
    SelectDevice(0);
}

void ChartWindow::SetHosts(std::vector<Text> hosts)
{
    hosts_ = std::move(hosts);
    UpdateDeviceList();
}

void ChartWindow::UpdateDeviceList()
{
    const int count = std::clamp(static_cast<int>(hosts_.size()), 0, MaxDevices);
    while (deviceList_->count() > count)
        deviceList_->removeItem(deviceList_->count() - 1);
    for (int device = 0; device < count; ++device) {
        // A device that never gave its name is shown by its host.
        const Text name = history_.DeviceName(device);
        const QString shown = DisplayText(name.isEmpty() ? hosts_[static_cast<std::size_t>(device)] : name);
        const QString item = QStringLiteral("%1. %2").arg(device + 1).arg(shown);
        if (device >= deviceList_->count())
            deviceList_->addItem(item);
        else if (deviceList_->itemText(device) != item)
            deviceList_->setItemText(device, item);
    }
}

void ChartWindow::Refresh()
{
    UpdateDeviceList();
    const quint64 revision = history_.Revision(device_);
    if (revision == shownRevision_)
        return;
    shownRevision_ = revision;
    ShowLines();
}

void ChartWindow::ShowLines()
{
    plot_->Show(history_, device_, 2 * std::max(view_->width(), 400));
}

void ChartWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The lines are thinned to the width they are drawn in.
    ShowLines();
}

void ChartWindow::SelectDevice(int device)
{
    device_ = device;
    if (deviceList_->currentIndex() != device && device < deviceList_->count())
        deviceList_->setCurrentIndex(device);
    shownRevision_ = history_.Revision(device_);
    ShowLines();
}

bool ChartWindow::SavePng(const QString& path)
{
    const QPixmap image = view_->grab();
    QSaveFile file(path);
    if (image.isNull() || !file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "PNG"))
        return false;
    return file.commit();
}

bool ChartWindow::SaveCsv(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = HistoryCsv(history_, device_);
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}

void ChartWindow::AskAndSave(const QString& filter, const QString& suggested,
                             bool (ChartWindow::*save)(const QString&))
{
    // Opened without a loop of its own: polling goes on while it is open.
    auto* dialog = new QFileDialog(this, QString(), QDir::current().filePath(suggested), filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this, save](const QString& path) {
        if (!(this->*save)(path))
            ShowSaveError(path);
    });
    dialog->open();
}

void ChartWindow::ShowSaveError(const QString& path)
{
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("A fájl nem menthető: %1").arg(QDir::toNativeSeparators(path)),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
