#pragma once

#include "storage/stored_event.h"

#include <QDialog>

#include <vector>

class Monitor;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableWidget;

// "Nézet → Események…": the event history of the measurement database,
// newest first, filtered by device, level and period, and saved as CSV like
// the readings. Read on the database's own reading thread; the window
// never waits on the disk.
class EventsWindow final : public QDialog {
    Q_OBJECT
public:
    EventsWindow(Monitor& monitor, QWidget* parent = nullptr);

    // Reads the history again with the filters as they stand.
    void refresh();

    QTableWidget* table() const { return table_; }
    QComboBox* deviceFilter() const { return device_; }
    QComboBox* levelFilter() const { return level_; }
    QDateTimeEdit* from() const { return from_; }
    QDateTimeEdit* to() const { return to_; }
    QPushButton* saveButton() const { return save_; }
    const std::vector<StoredEvent>& shown() const { return shown_; }
    // Writes what is shown as CSV; false when the file cannot be written.
    bool saveCsv(const QString& path) const;

signals:
    // A reading has come back and the table shows it.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showEvents(std::vector<StoredEvent> events);

    Monitor& monitor_;
    QComboBox* device_ = nullptr;
    QComboBox* level_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* count_ = nullptr;
    QTableWidget* table_ = nullptr;
    std::vector<StoredEvent> shown_;
    int reading_ = 0;   // the number of the reading whose answer is awaited
};
