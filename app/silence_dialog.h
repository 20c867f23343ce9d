#pragma once

#include <QDialog>

class Monitor;
class QComboBox;
class QLineEdit;
class QLabel;

// "Némítás": silences a device's alarms (or every device's) for a while,
// with a reason, in the desktop user's name. Opened without a loop of its
// own, so polling goes on while it is open.
class SilenceDialog final : public QDialog {
    Q_OBJECT
public:
    // device: the row's device (index into the table) to offer first; -1
    // for every device.
    SilenceDialog(Monitor& monitor, const QString& who, int device, QWidget* parent = nullptr);

    QComboBox* deviceChoice() const { return device_; }
    QComboBox* lengthChoice() const { return length_; }
    QLineEdit* reasonField() const { return reason_; }

    void accept() override;

private:
    Monitor& monitor_;
    QString who_;
    QComboBox* device_;
    QComboBox* length_;
    QLineEdit* reason_;
    QLabel* error_;
};

// What a silence says on one line, for the status bar and the tray's tooltip.
struct Silence;
QString SilenceLine(const Silence& silence, const QString& device);
