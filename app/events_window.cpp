/*
 * Asks for stored events without waiting for them and fills a table when the answer comes back.
 * refresh() makes a numbered query from the device and period filters; showEvents() then applies
 * the level filter and fills both shown_ and the table from the result. saveCsv() writes shown_,
 * so the file holds what the last accepted answer put on screen and not a new reading. Showing the
 * window or changing the device or level reads again, while a changed period alone does not.
 */
#include "app/events_window.h"

#include "core/text_encoding.h"
#include "monitor/monitor.h"
#include "storage/database_event_source.h"
#include "storage/event_csv.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A page of the history is bounded, as the API's is.
constexpr int MaxShown = 1000;

} // namespace

EventsWindow::EventsWindow(Monitor& monitor, QWidget* parent) : QDialog(parent), monitor_(monitor)
{
    setWindowTitle(QStringLiteral("Események"));
    resize(1000, 500);
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    device_ = new QComboBox(this);
    level_ = new QComboBox(this);
    // The data, not the label, is what showEvents() compares with an event's level; the empty one
    // lets every level through.
    level_->addItem(QStringLiteral("Minden szint"), QString());
    level_->addItem(QStringLiteral("Kritikus"), QStringLiteral("critical"));
    level_->addItem(QStringLiteral("Figyelmeztetés"), QStringLiteral("warning"));
    // The period is set once, when the window is built, from a week back to an hour ahead, so that
    // events of the coming hour still fall within it. Showing the window again does not move it.
    from_ = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-7), this);
    to_ = new QDateTimeEdit(QDateTime::currentDateTime().addSecs(3600), this);
    for (QDateTimeEdit* edit : {from_, to_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    refresh_ = new QPushButton(QStringLiteral("&Frissítés"), this);
    save_ = new QPushButton(QStringLiteral("&Mentés CSV-be…"), this);
    filters->addWidget(new QLabel(QStringLiteral("Eszköz:"), this));
    filters->addWidget(device_);
    filters->addWidget(new QLabel(QStringLiteral("Szint:"), this));
    filters->addWidget(level_);
    filters->addWidget(new QLabel(QStringLiteral("Ettől:"), this));
    filters->addWidget(from_);
    filters->addWidget(new QLabel(QStringLiteral("Eddig:"), this));
    filters->addWidget(to_);
    filters->addWidget(refresh_);
    filters->addStretch();
    filters->addWidget(save_);
    layout->addLayout(filters);
    table_ = new QTableWidget(0, 7, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("Idő"), QStringLiteral("Esemény"), QStringLiteral("Eszköz"),
                                       QStringLiteral("Érzékelő"), QStringLiteral("Szint"), QStringLiteral("Ki"),
                                       QStringLiteral("Részletek")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    layout->addWidget(table_);
    count_ = new QLabel(this);
    layout->addWidget(count_);

    connect(refresh_, &QPushButton::clicked, this, &EventsWindow::refresh);
    connect(device_, &QComboBox::currentIndexChanged, this, &EventsWindow::refresh);
    // Connected only after the levels were added: the first item added changes the index from -1
    // to 0, which would already start a reading.
    connect(level_, &QComboBox::currentIndexChanged, this, &EventsWindow::refresh);
    connect(save_, &QPushButton::clicked, this, [this] {
        // Opened without a loop of its own: polling goes on while it is open.
        auto* dialog = new QFileDialog(this, QString(), QDir::current().filePath(QStringLiteral("esemenyek.csv")),
                                       QStringLiteral("CSV (*.csv)"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Comes only when a file was chosen, so cancelling the dialog writes nothing and shows no
        // warning.
        connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
            if (saveCsv(path))
                return;
            auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                        QStringLiteral("A fájl nem menthető: %1").arg(QDir::toNativeSeparators(path)),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        });
        dialog->open();
    });
}

void EventsWindow::showEvent(QShowEvent* event)
{
    // The device list as configured now; the choice kept where it still is.
    const QString chosen = device_->currentData().toString();
    {
        // Clearing and refilling the box changes its current index, and each change would start a
        // reading. The refresh() at the end asks once, with the final choice.
        const QSignalBlocker quiet(device_);
        device_->clear();
        device_->addItem(QStringLiteral("Minden eszköz"), QString());
        const std::vector<DeviceAddress>& devices = monitor_.config().devices;
        for (std::size_t line = 0; line < devices.size(); ++line) {
            const QString host = DisplayText(devices[line].host);
            device_->addItem(QStringLiteral("%1. %2").arg(line + 1).arg(host), host);
        }
        // findData() gives -1 for a host no longer configured, which becomes 0, the entry for all
        // devices. A host on two lines is found at the first of them; the query goes by host, so
        // both entries ask the same.
        device_->setCurrentIndex(std::max(0, device_->findData(chosen)));
    }
    QDialog::showEvent(event);
    refresh();
}

void EventsWindow::refresh()
{
    EventQuery query;
    query.from = from_->dateTime().toSecsSinceEpoch();
    query.to = to_->dateTime().toSecsSinceEpoch();
    query.host = device_->currentData().toString();
    // The limit counts events before the level filter, which is not part of the query: if 30 of
    // 1000 events read are critical, choosing that level shows 30 rows.
    query.limit = MaxShown;
    // With readings 4 and 5 both under way, reading_ is 5, so the answer to 4 is dropped even if
    // it comes last.
    const int reading = ++reading_;
    count_->setText(QStringLiteral("Olvasás…"));
    monitor_.events().readEvents(query, [self = QPointer<EventsWindow>(this), reading](std::vector<StoredEvent> events) {
        // An answer overtaken by a newer question, or for a window that has
        // gone, is let go.
        if (self && reading == self->reading_)
            self->showEvents(std::move(events));
    });
}

void EventsWindow::showEvents(std::vector<StoredEvent> events)
{
    const QString level = level_->currentData().toString();
    shown_.clear();
    // The vector belongs to this call, so the events that pass are moved rather than copied.
    for (StoredEvent& event : events) {
        if (level.isEmpty() || event.level == level)
            shown_.push_back(std::move(event));
    }
    // Surplus rows go together with their items, and setItem() deletes the item it replaces, so
    // the table needs no clearing first.
    table_->setRowCount(int(shown_.size()));
    for (int row = 0; row < int(shown_.size()); ++row) {
        const StoredEvent& event = shown_[std::size_t(row)];
        const QString device = event.line >= 0 ? QStringLiteral("%1. %2 %3").arg(event.line + 1).arg(event.host, event.name)
                                               : event.name;
        // The order must match the seven header labels. trimmed() drops the space left behind by
        // an empty name, and a sensor number of 0 or less gives an empty cell.
        const QStringList cells{QDateTime::fromSecsSinceEpoch(event.at).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                EventKindText(event.kind), device.trimmed(),
                                event.sensor > 0 ? QString::number(event.sensor) : QString(), event.level, event.who,
                                event.text};
        for (int column = 0; column < cells.size(); ++column)
            table_->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    table_->resizeColumnsToContents();
    count_->setText(QStringLiteral("%1 esemény").arg(shown_.size()));
    emit refreshed();
}

bool EventsWindow::saveCsv(const QString& path) const
{
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed save
    // leaves an earlier file of that name as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = EventsCsv(shown_, QLocale::system());
    // A short write ends the expression before commit(), and the temporary file is discarded with
    // the object.
    return file.write(text) == text.size() && file.commit();
}
