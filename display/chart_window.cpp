/*
 * Shows the stored readings of one device as a chart over a time range, and saves the chart as an
 * image or its range as CSV. The range either follows the newest reading or stands where the user
 * put it by the list, the date fields, the wheel or a drag. Changes of range, device, limits or
 * size end in showLines, which settles the range, hands the limits to the plot and asks the source
 * for lines. The answers come through callbacks, so they check that the window still exists, and
 * lines are drawn only if no later request was made.
 */
#include "display/chart_window.h"

#include "core/text_encoding.h"
#include "display/chart_plot.h"
#include "storage/csv_export.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeEdit>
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
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace {

// The spans of the range list, in seconds, in its order.
constexpr std::array<qint64, 5> RangeSpans{3600, 86400, 7 * 86400, 30 * 86400, 365 * 86400};
// In seconds. showRange holds a range set by hand, by the wheel or by a drag within these two.
constexpr qint64 ShortestSpan = 60;
constexpr qint64 LongestSpan = 20LL * 365 * 86400;

} // namespace

// The device list is filled before its signal is connected, and selectDevice comes last, since it
// draws and so needs the plot, the view and the lists to exist.
ChartWindow::ChartWindow(const ReadingHistory& history, const HistorySource& source, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history), source_(source)
{
    setWindowTitle(QStringLiteral("Grafikon"));
    resize(1000, 600);

    auto* choose = new QLabel(QStringLiteral("&Eszköz:"), this);
    deviceList_ = new QComboBox(this);
    deviceList_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    choose->setBuddy(deviceList_);
    saveImage_ = new QPushButton(QStringLiteral("Mentés &képként…"), this);
    saveCsv_ = new QPushButton(QStringLiteral("Mentés &CSV-ként…"), this);
    auto* rangeLabel = new QLabel(QStringLiteral("&Időszak:"), this);
    rangeList_ = new QComboBox(this);
    rangeList_->addItems({QStringLiteral("Utolsó óra"), QStringLiteral("Utolsó 24 óra"), QStringLiteral("Utolsó 7 nap"),
                          QStringLiteral("Utolsó 30 nap"), QStringLiteral("Utolsó év"), QStringLiteral("Megadott…")});
    rangeList_->setCurrentIndex(1);
    rangeLabel->setBuddy(rangeList_);
    fromEdit_ = new QDateTimeEdit(this);
    toEdit_ = new QDateTimeEdit(this);
    for (QDateTimeEdit* edit : {fromEdit_, toEdit_}) {
        edit->setDisplayFormat(QStringLiteral("yyyy.MM.dd. HH:mm"));
        edit->setCalendarPopup(true);
        edit->setVisible(false);
    }
    now_ = new QPushButton(QStringLiteral("&Most"), this);
    now_->setToolTip(QStringLiteral("A legújabb mérések követése"));

    chart_ = new QChart();
    plot_ = new ChartPlot(*chart_, this);
    view_ = new QChartView(chart_, this);   // the view owns the chart
    view_->setRenderHint(QPainter::Antialiasing);
    hoverLine_ = new QLabel(this);
    hoverLine_->setText(QStringLiteral(" "));

    auto* top = new QHBoxLayout();
    top->addWidget(choose);
    top->addWidget(deviceList_);
    top->addWidget(rangeLabel);
    top->addWidget(rangeList_);
    top->addWidget(fromEdit_);
    top->addWidget(toEdit_);
    top->addWidget(now_);
    top->addStretch(1);
    top->addWidget(saveImage_);
    top->addWidget(saveCsv_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(view_, 1);
    layout->addWidget(hoverLine_);

    updateDeviceList();
    // The index is -1 when the list becomes empty; the device shown then stays as it is.
    connect(deviceList_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            selectDevice(index);
    });
    connect(plot_, &ChartPlot::hovered, this, [this](const QString& text) {
        hoverLine_->setText(text.isEmpty() ? QStringLiteral(" ") : text);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), text, view_);
    });
    connect(saveImage_, &QPushButton::clicked, this, [this] {
        askAndSave(QStringLiteral("PNG kép (*.png)"), QStringLiteral("grafikon.png"), [this](const QString& path) {
            if (!savePng(path))
                showSaveError(path);
        });
    });
    connect(saveCsv_, &QPushButton::clicked, this, [this] {
        // csvSaved tells of every save of this window, so each save listens with a connection of
        // its own and picks out its path. The handle is shared because the lambda needs it to
        // disconnect, yet it is only assigned once connect has returned.
        askAndSave(QStringLiteral("CSV fájl (*.csv)"), suggestedCsvName(), [this](const QString& path) {
            // The box for this save's failure, once it is told.
            auto told = std::make_shared<QMetaObject::Connection>();
            *told = connect(this, &ChartWindow::csvSaved, this, [this, path, told](const QString& saved, bool ok) {
                if (saved != path)
                    return;
                disconnect(*told);
                if (!ok)
                    showSaveError(path);
            });
            // Connected above first, so that an answer given before saveCsv returns is heard too.
            saveCsv(path);
        });
    });
    // activated comes only from the user's choice, so the setCurrentIndex in selectRange does not
    // call it again.
    connect(rangeList_, &QComboBox::activated, this, &ChartWindow::selectRange);
    for (QDateTimeEdit* edit : {fromEdit_, toEdit_}) {
        connect(edit, &QDateTimeEdit::editingFinished, this, [this] {
            showRange(fromEdit_->dateTime().toSecsSinceEpoch(), toEdit_->dateTime().toSecsSinceEpoch());
        });
    }
    connect(now_, &QPushButton::clicked, this, &ChartWindow::followNewest);
    // A graphics view gets its mouse and wheel events through its viewport, so the filter sits
    // there and not on the view.
    view_->viewport()->installEventFilter(this);
    selectDevice(0);
}

// A fixed entry sets the span and goes back to following the newest reading. The custom entry
// starts from the range now shown, and showRange then stops the following.
void ChartWindow::selectRange(int index)
{
    if (rangeList_->currentIndex() != index)
        rangeList_->setCurrentIndex(index);
    const bool custom = index == CustomRange;
    fromEdit_->setVisible(custom);
    toEdit_->setVisible(custom);
    if (custom) {
        fromEdit_->setDateTime(QDateTime::fromSecsSinceEpoch(from_));
        toEdit_->setDateTime(QDateTime::fromSecsSinceEpoch(to_));
        showRange(from_, to_);
        return;
    }
    if (index < 0 || index >= int(RangeSpans.size()))
        return;
    span_ = RangeSpans[std::size_t(index)];
    followNewest();
}

// Times are seconds since the epoch. An empty or reversed range is ignored and changes nothing,
// the following included. A span out of bounds keeps its start and moves its end: from 1000 to
// 1030 becomes 1000 to 1060.
void ChartWindow::showRange(qint64 from, qint64 to)
{
    if (to <= from)
        return;
    span_ = std::clamp(to - from, ShortestSpan, LongestSpan);
    to_ = from + span_;
    from_ = from;
    live_ = false;
    showLines();
}

// Keeps span_, so a zoomed width survives; showLines works out the two ends from it.
void ChartWindow::followNewest()
{
    live_ = true;
    showLines();
}

void ChartWindow::draw(const std::vector<HistoryLine>& lines, int columns)
{
    std::vector<ChartLine> shown;
    shown.reserve(lines.size());
    for (const HistoryLine& line : lines) {
        QString label = DisplayText(line.sensorName);
        if (line.key.kind == SensorKind::Humidity)
            label += QStringLiteral(" (%)");
        shown.push_back({line.key, label, line.points});
    }
    // The range is kept in seconds and the time axis counts milliseconds. Giving it explicitly
    // keeps the whole range on the axis even where readings cover only a part.
    plot_->show(shown, device_, columns, std::pair(double(from_) * 1000.0, double(to_) * 1000.0));
}

// Scales the distances from the anchor to both ends, so the time under the mouse keeps its place.
// With 1000 to 2000, the anchor at 1500 s and a factor of 0.8, each 500 becomes 400 and the range
// 1100 to 1900. An anchor outside the range counts as its nearer end.
void ChartWindow::zoomAt(double anchorMs, double factor)
{
    const double anchor = std::clamp(anchorMs / 1000.0, double(from_), double(to_));
    const auto from = qint64(std::llround(anchor - (anchor - double(from_)) * factor));
    const auto to = qint64(std::llround(anchor + (double(to_) - anchor) * factor));
    showRange(from, std::max(to, from + ShortestSpan));
}

// Returning true keeps an event from the view: the wheel and the moves of a drag are used up here,
// while presses and releases still reach the view.
bool ChartWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != view_->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        // A purely horizontal turn has no vertical part and is left to the view.
        if (delta == 0)
            return false;
        const QPointF at = chart_->mapToValue(view_->mapToScene(wheel->position().toPoint()));
        zoomAt(at.x(), delta > 0 ? 0.8 : 1.25);
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        dragFrom_ = mouse->position().toPoint();
        // Each move is measured from the press and its range, not from the last move, so rounding
        // does not add up during a drag.
        dragRange_ = {from_, to_};
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragFrom_ || !(mouse->buttons() & Qt::LeftButton))
            return false;
        const double width = std::max(chart_->plotArea().width(), 1.0);
        // Dragging right shows earlier times: 100 pixels on a plot 800 wide with a day shown is
        // 10800 seconds, three hours back.
        const double seconds = double(mouse->position().toPoint().x() - dragFrom_->x()) / width
                               * double(dragRange_.second - dragRange_.first);
        const auto shift = qint64(std::llround(seconds));
        // A click with a tremor of less than half a second of range moves nothing, so it does not
        // end the following of the newest reading.
        if (shift != 0)
            showRange(dragRange_.first - shift, dragRange_.second - shift);
        return true;
    }
    case QEvent::MouseButtonRelease:
        dragFrom_.reset();
        return false;
    default:
        return false;
    }
}

void ChartWindow::setLimits(const std::vector<AlarmLimit>& limits)
{
    if (limits == limits_)
        return;
    limits_ = limits;
    showLines();
}

void ChartWindow::setHosts(std::vector<Text> hosts)
{
    hosts_ = std::move(hosts);
    updateDeviceList();
}

// Edits the items in place instead of refilling the list, so the user's choice stays while its
// device remains. The first item added to an empty list becomes current, which selects device 0
// through the signal.
void ChartWindow::updateDeviceList()
{
    const int count = std::clamp(static_cast<int>(hosts_.size()), 0, MaxDevices);
    while (deviceList_->count() > count)
        deviceList_->removeItem(deviceList_->count() - 1);
    for (int device = 0; device < count; ++device) {
        // A device that never gave its name is shown by its host.
        const Text name = history_.deviceName(device);
        const QString shown = DisplayText(name.isEmpty() ? hosts_[static_cast<std::size_t>(device)] : name);
        // The name is put in last, so a percent sign with a digit in it is not taken for a
        // placeholder.
        const QString item = QStringLiteral("%1. %2").arg(device + 1).arg(shown);
        if (device >= deviceList_->count())
            deviceList_->addItem(item);
        else if (deviceList_->itemText(device) != item)
            deviceList_->setItemText(device, item);
    }
}

// Names are brought up to date every time, but the lines are asked for again only when the
// device's revision has changed.
void ChartWindow::refresh()
{
    updateDeviceList();
    const quint64 revision = history_.revision(device_);
    if (revision == shownRevision_)
        return;
    shownRevision_ = revision;
    showLines();
}

// May be called at any time; every call makes a new request and thereby outdates the earlier ones.
void ChartWindow::showLines()
{
    // Two columns per pixel, with the width taken as at least 400; the source is given half of
    // this, one per pixel.
    const int columns = 2 * std::max(view_->width(), 400);
    if (live_) {
        // Readings are kept to the second.
        const std::optional<qint64> newest = source_.newestMs(device_);
        to_ = newest ? *newest / 1000 : QDateTime::currentSecsSinceEpoch();
        from_ = to_ - span_;
    }
    std::vector<ChartLimit> bounds;
    for (const AlarmLimit& limit : limits_) {
        // The device's answer alarm belongs to no sensor line, so it has no bound to draw.
        if (limit.device != device_ || limit.sensor == DeviceAnswerSensor)
            continue;
        // The flags are critical and upper, in the order of ChartLimit's fields; a bound that is
        // not set is skipped below.
        const std::pair<const std::optional<double>&, std::pair<bool, bool>> kinds[] = {
            {limit.low, {true, false}},
            {limit.high, {true, true}},
            {limit.warningLow, {false, false}},
            {limit.warningHigh, {false, true}}};
        for (const auto& [bound, kind] : kinds) {
            if (bound)
                bounds.push_back(ChartLimit{limit.sensor, *bound, kind.first, kind.second});
        }
    }
    plot_->setLimits(std::move(bounds));
    // The lines at hand come at once; once the database has been read for
    // this range the source says so, and the lines are asked for again.
    const quint64 request = ++request_;
    QPointer<ChartWindow> self(this);
    // The 999 takes in the whole last second, as a newest reading at 5900 ms gives an end of 5 s
    // and must still fall within the range.
    source_.readForChart(
        device_, from_ * 1000, to_ * 1000 + 999, columns / 2,
        [self, request, columns](std::vector<HistoryLine> lines) {
            if (self && request == self->request_)
                self->draw(lines, columns);
        },
        [self] {
            // This asks for the lines anew, so the source may call it only after a read that the
            // next request will not need again; otherwise the requests would never end.
            if (!self)
                return;
            // Following the newest readings of a device this run has not
            // heard from yet, the range now ends at its last turn in the
            // database.
            self->showLines();
            emit self->databaseRead();
        });
}

void ChartWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The lines are thinned to the width they are drawn in.
    showLines();
}

void ChartWindow::selectDevice(int device)
{
    device_ = device;
    // Changing the index emits the signal and enters this method again, now with the index already
    // equal, so it goes no deeper. The lines are then asked for twice and the later request
    // counts.
    if (deviceList_->currentIndex() != device && device < deviceList_->count())
        deviceList_->setCurrentIndex(device);
    shownRevision_ = history_.revision(device_);
    showLines();
}

// Takes the view as it stands on screen, at its present size. QSaveFile replaces an existing file
// only on commit, so a failure before that leaves the old one whole.
bool ChartWindow::savePng(const QString& path)
{
    const QPixmap image = view_->grab();
    QSaveFile file(path);
    if (image.isNull() || !file.open(QIODevice::WriteOnly))
        return false;
    if (!image.save(&file, "PNG"))
        return false;
    return file.commit();
}

QString ChartWindow::suggestedCsvName() const
{
    const QString device = std::size_t(device_) < hosts_.size() ? deviceList_->currentText() : QString();
    return ExportFileName(device, from_, to_);
}

// The range is the one shown at the call, even if it changes before the answer. No text, a failed
// open, a short write or a failed commit all give false; if the window is gone by then, nothing is
// written or emitted.
void ChartWindow::saveCsv(const QString& path)
{
    QPointer<ChartWindow> self(this);
    source_.readCsv(device_, from_, to_, QLocale(), [self, path](std::optional<QByteArray> text) {
        if (!self)
            return;
        QSaveFile file(path);
        const bool saved =
            text && file.open(QIODevice::WriteOnly) && file.write(*text) == text->size() && file.commit();
        emit self->csvSaved(path, saved);
    });
}

// Returns at once; save runs later with the chosen path, and not at all if the dialog is
// cancelled.
void ChartWindow::askAndSave(const QString& filter, const QString& suggested,
                             std::function<void(const QString&)> save)
{
    // Opened without a loop of its own: polling goes on while it is open.
    auto* dialog = new QFileDialog(this, QString(), QDir::current().filePath(suggested), filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [save = std::move(save)](const QString& path) { save(path); });
    dialog->open();
}

void ChartWindow::showSaveError(const QString& path)
{
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("A fájl nem menthető: %1").arg(QDir::toNativeSeparators(path)),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
