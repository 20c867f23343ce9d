#pragma once

#include "alarm/alarm_change.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The tray icon of a monitor with alarms: its colour shows the worst state
// of the moment (green: all well, yellow: a value past its warning bound,
// amber: a device does not answer, red: a value out of its critical bounds)
// and its tooltip lists what is wrong, each problem marked once it is
// acknowledged. Its menu shows the window, opens the status page (when one
// is served), acknowledges the problems of the moment and ends the program.
// Made only where the desktop has a system tray.
class AlarmTray final : public QObject {
    Q_OBJECT
public:
    enum class Worst { Fine, Warning, DeviceDown, OutOfBounds };

    explicit AlarmTray(QObject* parent = nullptr);
    ~AlarmTray() override;

    void update(const std::vector<AlarmChange>& problems);
    // The channels whose notification did not go out: the icon carries a
    // mark and the tooltip says so until they deliver again.
    void setFailingChannels(const QStringList& channels);
    const QStringList& failingChannels() const { return failing_; }
    // The silences of the moment, a line each, added to the tooltip.
    void setSilences(const QStringList& lines);

    static Worst worstOf(const std::vector<AlarmChange>& problems);
    static QString toolTipOf(const std::vector<AlarmChange>& problems, const QStringList& failingChannels = {});
    QAction* acknowledgeAction() const { return acknowledge_; }
    QMenu* menu() const { return menu_; }
    // Where the status page is served; an empty address greys its item.
    void setStatusPageUrl(const QUrl& url);

signals:
    // The icon was clicked, or "Ablak megjelenítése" chosen: the window is
    // to be shown.
    void activated();
    // "Kilépés" was chosen from the icon's menu.
    void quitRequested();
    // "Riasztások nyugtázása" was chosen from the icon's menu.
    void acknowledgeRequested();
    // One open alarm was chosen from the icon's menu: its device and
    // sensor (0: the device's silence).
    void acknowledgeOneRequested(int device, int sensor);

private:
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* acknowledge_ = nullptr;
    QAction* statusPage_ = nullptr;
    QUrl statusPageUrl_;
    std::vector<QAction*> problemActions_;   // one per open alarm, above "Riasztások nyugtázása"
    void show();

    Worst shown_ = Worst::Fine;
    std::vector<AlarmChange> problems_;
    QStringList failing_;
    QStringList silences_;
    bool markShown_ = false;
    bool first_ = true;
};
