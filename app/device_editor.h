#pragma once

#include "config/device_names.h"
#include "config/monitor_config.h"
#include "core/path_bytes.h"

#include <QDialog>

class DeviceProbe;
class DiscoveryDialog;
class QLabel;
class QPushButton;
class QTableWidget;
struct ProbeResult;

// "Eszközök": edits "ip.ini" in the working folder, a row per device (host,
// community, port), and beside it each device's local name and place, kept
// in nevek.ini (whose sections are the devices' host and port, so a
// reordered list keeps them). Every cell is checked as it is typed, with the rules the
// file is read by, and a bad row keeps the file from being saved. "Próba"
// asks the selected device once, beside the polls and without touching them.
// Shown without a modal loop of its own: polling goes on while it is open.
class DeviceEditor final : public QDialog {
    Q_OBJECT
public:
    explicit DeviceEditor(const PathBytes& folder, QWidget* parent = nullptr);
    ~DeviceEditor() override;

    // Fills the table from the file as it is now; a line that cannot be
    // read as a device is shown as it was typed, to be put right. An empty
    // list starts with a new row.
    void reload();
    // Checks the rows and writes the file; false, with the reason shown, when
    // a row is bad or the file cannot be written.
    bool save();
    // "Új sor": a row at the end, with the keyboard in its host cell.
    void addRow();

    QTableWidget* table() const { return table_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* probeButton() const { return probe_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* searchButton() const { return search_; }
    // "Keresés…": the search window, once opened (nullptr before).
    DiscoveryDialog* search() const { return discovery_; }
    // Rows for devices found by a search, after the last row, those the
    // table holds already and those past the 20th left out.
    void addFound(const std::vector<DeviceAddress>& devices);
    // What is wrong with the rows, as shown beside the table ("" when nothing).
    QString problem() const;
    // What the last "Próba" found, as shown.
    QString probeText() const;
    DeviceProbe& prober() const { return *prober_; }

protected:
    void showEvent(QShowEvent* event) override;

signals:
    // The file is written; the monitor is to read it again.
    void saved();

private:
    void insertRow(const DeviceAddress& device, bool fromFile, const DeviceLabel& label);
    // The row's local name and place as typed, blanks at the ends left out.
    DeviceLabel rowLabel(int row) const;
    // The row as it would be written, each field's bytes kept as read unless
    // its text was changed.
    DeviceAddress rowAddress(int row) const;
    void check();
    void startProbe();
    void openSearch();
    void showProbe(const ProbeResult& result);
    void updateButtons();

    PathBytes folder_;
    QTableWidget* table_ = nullptr;
    QLabel* problem_ = nullptr;
    QLabel* probeText_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* probe_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* search_ = nullptr;
    DeviceProbe* prober_ = nullptr;
    DiscoveryDialog* discovery_ = nullptr;
    QString probing_;   // the device being asked, as the result names it
    bool checking_ = false;
    bool editOnShow_ = false;   // a row added while hidden is edited once shown
    bool rowsBad_ = false;
};
