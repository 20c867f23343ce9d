#pragma once

#include "alarm/alarm_limits.h"
#include "app/limit_choices.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTableWidget;
class LimitsDelegate;

// "Riasztási határok": edits "riasztas.ini" in the working folder, a row per
// limit: the device and its sensor chosen from lists of the configured
// devices and the sensors they named, the critical and the warning bounds in
// the sensor's unit, the delay and the reminder; the file's defaults below.
// Saving checks every row as the file is read at start, and against the
// devices' models where they are known; while a row is bad nothing is
// written, the bad rows are highlighted and the reason of each is said. A
// saved file takes effect at once. "Új sor" puts the keyboard in the new
// row's first cell, and Return saves (when every row is good) wherever the
// keyboard is. Shown without a modal loop of its own: polling goes on while
// it is open.
class LimitsDialog final : public QDialog {
    Q_OBJECT
public:
    enum Column { DeviceColumn, SensorColumn, LowColumn, HighColumn, WarningLowColumn, WarningHighColumn,
                  DelayColumn, ReminderColumn, Columns };

    explicit LimitsDialog(const PathBytes& folder, std::vector<LimitChoice> choices = {}, QWidget* parent = nullptr);

    // The devices and sensors offered, as the monitor knows them now.
    void setChoices(std::vector<LimitChoice> choices);
    const std::vector<LimitChoice>& choices() const { return choices_; }

    // Fills the table from the file as it is now (its bad lines too, to be
    // put right).
    void reload();
    // Checks the rows and writes the file; false, with the reasons shown, when
    // a row is bad or the file cannot be written.
    bool save();
    // Adds an empty row and puts the keyboard in its first cell.
    void addEmptyRow();

    QTableWidget* table() const { return table_; }
    QLineEdit* defaultDelay() const { return defaultDelay_; }
    QLineEdit* defaultReminder() const { return defaultReminder_; }
    QLineEdit* defaultSilence() const { return defaultSilence_; }
    QString problem() const;
    // The rows marked bad at the last Save, from 0.
    QList<int> badRows() const { return badRows_; }

    // The choice of a device, nothing when it is not configured.
    const LimitChoice* choiceOf(int device) const;
    // The columns made as wide as their headings and what their cells show,
    // and the dialog as wide as the table where the screen has room.
    void fitColumns();

signals:
    void saved(const AlarmRules& rules);

private:
    void addRow(const QStringList& fields);
    void commitOpenEditor();
    void markRows(const QList<AlarmLineProblem>& problems);
    void saveAndClose();

    PathBytes folder_;
    std::vector<LimitChoice> choices_;
    QTableWidget* table_ = nullptr;
    QLineEdit* defaultDelay_ = nullptr;
    QLineEdit* defaultReminder_ = nullptr;
    QLineEdit* defaultSilence_ = nullptr;
    QLabel* problem_ = nullptr;
    QList<int> badRows_;
    LimitsDelegate* delegate_ = nullptr;
};
