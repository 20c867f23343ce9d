#pragma once

#include "config/monitor_config.h"
#include "discovery/device_discovery.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

// "Keresés": finds the thermometers of an address range (a CIDR block or
// from–to, at most 1024 addresses) with one community and port, asked a few
// dozen at a time beside the polls, with progress and a stop button. The
// thermometers that answer are listed with name, model and generation,
// those the device list holds already marked; the ones chosen go to the
// device list. Shown without a modal loop of its own.
class DiscoveryDialog final : public QDialog {
    Q_OBJECT
public:
    explicit DiscoveryDialog(QWidget* parent = nullptr);
    ~DiscoveryDialog() override;

    // The devices the list holds now, to mark those found again.
    void setListed(std::vector<DeviceAddress> listed);

    QLineEdit* rangeEdit() const { return range_; }
    QLineEdit* communityEdit() const { return community_; }
    QSpinBox* portBox() const { return port_; }
    QPushButton* searchButton() const { return search_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* addButton() const { return add_; }
    QTableWidget* found() const { return found_; }
    QProgressBar* progress() const { return progress_; }
    // What the search says below the table: a wrong range, what else answered, how it went.
    QString status() const;
    DeviceDiscovery& discovery() { return discovery_; }

protected:
    void hideEvent(QHideEvent* event) override;

signals:
    // "Hozzáadás": the thermometers ticked, as ip.ini lines.
    void chosen(const std::vector<DeviceAddress>& devices);

private:
    void startSearch();
    void onAnswered(const DiscoveredDevice& device);
    void onFinished(bool stopped);
    void updateButtons();

    DeviceDiscovery discovery_;
    std::vector<DeviceAddress> listed_;
    QByteArray searchedCommunity_;
    int searchedPort_ = 161;
    QStringList others_;
    int thermometers_ = 0;
    QLineEdit* range_ = nullptr;
    QLineEdit* community_ = nullptr;
    QSpinBox* port_ = nullptr;
    QPushButton* search_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* add_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTableWidget* found_ = nullptr;
    QLabel* status_ = nullptr;
};
