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

    void Update(const std::vector<AlarmChange>& problems);
    // The channels whose notification did not go out: the icon carries a
    // mark and the tooltip says so until they deliver again.
    void SetFailingChannels(const QStringList& channels);
    const QStringList& FailingChannels() const { return failing_; }
    // The silences of the moment, a line each, added to the tooltip.
    void SetSilences(const QStringList& lines);

    static Worst WorstOf(const std::vector<AlarmChange>& problems);
    static QString ToolTipOf(const std::vector<AlarmChange>& problems, const QStringList& failingChannels = {});
    QAction* AcknowledgeAction() const { return acknowledge_; }
    QMenu* Menu() const { return menu_; }
    // Where the status page is served; an empty address greys its item.
    void SetStatusPageUrl(const QUrl& url);

signals:
    // The icon was clicked, or "Ablak megjelenítése" chosen: the window is
    // to be shown.
    void Activated();
    // "Kilépés" was chosen from the icon's menu.
    void QuitRequested();
    // "Riasztások nyugtázása" was chosen from the icon's menu.
    void AcknowledgeRequested();
    // One open alarm was chosen from the icon's menu: its device and
    // sensor (0: the device's silence).
    void AcknowledgeOneRequested(int device, int sensor);

private:
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* acknowledge_ = nullptr;
    QAction* statusPage_ = nullptr;
    QUrl statusPageUrl_;
    std::vector<QAction*> problemActions_;   // one per open alarm, above "Riasztások nyugtázása"
    void Show();

    Worst shown_ = Worst::Fine;
    std::vector<AlarmChange> problems_;
    QStringList failing_;
    QStringList silences_;
    bool markShown_ = false;
    bool first_ = true;
};
