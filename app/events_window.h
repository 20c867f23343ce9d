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
    void Refresh();

    QTableWidget* Table() const { return table_; }
    QComboBox* DeviceFilter() const { return device_; }
    QComboBox* LevelFilter() const { return level_; }
    QDateTimeEdit* From() const { return from_; }
    QDateTimeEdit* To() const { return to_; }
    QPushButton* SaveButton() const { return save_; }
    const std::vector<StoredEvent>& Shown() const { return shown_; }
    // Writes what is shown as CSV; false when the file cannot be written.
    bool SaveCsv(const QString& path) const;

signals:
    // A reading has come back and the table shows it.
    void Refreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Show(std::vector<StoredEvent> events);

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
