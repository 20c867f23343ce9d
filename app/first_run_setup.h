#pragma once

#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

class MainWindow;
class MessagePrompter;
class Monitor;
class QAbstractButton;

// The window's first start in a working folder that has none of the
// configuration files. Instead of a failure box for each missing file it
// offers to set the folder up; on "Beállítás" it writes caption.ini and
// config.ini from the templates, makes "Adatok", shows the window (which
// says no devices are configured) and tells firstRunDone, where the device
// editor opens to make ip.ini. The monitor starts once ip.ini lists a
// device: whoever writes it, the folder is watched for it.
class FirstRunSetup final : public QObject {
    Q_OBJECT
public:
    FirstRunSetup(Monitor& monitor, MainWindow& window, MessagePrompter& prompter, QObject* parent = nullptr);
    ~FirstRunSetup() override;

    // Opens the offer and returns at once; the box blocks the application,
    // not the caller.
    void offer();
    QMessageBox* offerBox() const { return box_; }

    // From "Beállítás" until ip.ini lists a device and the monitor started.
    bool waitingForDevices() const { return waiting_; }
    // Starts the monitor when ip.ini is there and lists a device; an ip.ini
    // still being written, empty or unreadable is waited past.
    void checkDeviceList();

signals:
    // caption.ini and config.ini are written and the window is shown: the
    // device list is to be made next.
    void firstRunDone();

private:
    void answered();
    void setUp();
    void failed(const QString& text);

    Monitor& monitor_;
    MainWindow& window_;
    MessagePrompter& prompter_;
    QPointer<QMessageBox> box_;
    QAbstractButton* setUpButton_ = nullptr;
    QFileSystemWatcher watcher_;
    bool waiting_ = false;
};
