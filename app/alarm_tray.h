#pragma once

#include "alarm/alarm_change.h"

#include <QObject>
#include <QString>

#include <vector>

class QSystemTrayIcon;

// The tray icon of a monitor with alarms: its colour shows the worst state
// of the moment (green: all well, amber: a device does not answer, red: a
// value is out of its bounds) and its tooltip lists what is wrong. Made only
// where the desktop has a system tray.
class AlarmTray final : public QObject {
    Q_OBJECT
public:
    enum class Worst { Fine, DeviceDown, OutOfBounds };

    explicit AlarmTray(QObject* parent = nullptr);
    ~AlarmTray() override;

    void Update(const std::vector<AlarmChange>& problems);

    static Worst WorstOf(const std::vector<AlarmChange>& problems);
    static QString ToolTipOf(const std::vector<AlarmChange>& problems);

signals:
    // The icon was clicked: the window is to be shown.
    void Activated();

private:
    QSystemTrayIcon* icon_ = nullptr;
    Worst shown_ = Worst::Fine;
    bool first_ = true;
};
