#pragma once

#include "alarm/alarm_limits.h"

#include <QDialog>

class QLabel;
class QTableWidget;

// "Riasztási határok": edits "riasztas.ini" in the working folder, a row per
// limit. Saving checks every row as the file is read at start and writes
// nothing while a row is bad; a saved file takes effect at once. Shown
// without a modal loop of its own: polling goes on while it is open.
class LimitsDialog final : public QDialog {
    Q_OBJECT
public:
    LimitsDialog(const PathBytes& folder, QWidget* parent = nullptr);

    // Fills the table from the file as it is now (its bad lines too, to be
    // put right).
    void Reload();
    // Checks the rows and writes the file; false, with the reason shown, when
    // a row is bad or the file cannot be written.
    bool Save();

    QTableWidget* Table() const { return table_; }
    QString Problem() const;

signals:
    void Saved(const std::vector<AlarmLimit>& limits);

private:
    void AddRow(const QStringList& fields);

    PathBytes folder_;
    QTableWidget* table_ = nullptr;
    QLabel* problem_ = nullptr;
};
