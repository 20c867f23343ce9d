#pragma once

#include "app/service/status_lines.h"
#include "app/xlib_request_drain.h"
#include "polling/grid_row.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <vector>

class AlarmTray;
class ChartWindow;
class DesktopNotifier;
class DeviceEditor;
class DeviceErrorBoxes;
class LimitsDialog;
class ManualWindow;
class MessagePrompter;
class NotificationDialog;
class EventsWindow;
class Monitor;
class QAction;
class QMessageBox;
class QLabel;
class QInputDialog;
class SilenceDialog;
class QMenu;
class StatusGrid;
class WindowLossWatch;
struct AlarmChange;

// The application's title: the task bar and every message box show it.
inline const QString ApplicationTitle = QStringLiteral("Dravon5 checker");

// The window captions of the poll: the countdown between polls and the one
// shown while a poll runs.
inline const QString CountdownPrefix = QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3    Következő lekérdezés: ");
inline const QString CountdownSuffix = QStringLiteral(" mp");
inline const QString PollCaption =
    QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3     Lekérdezés Folyamatban.. ");

// The main window: the status grid, the menu, the captions and the boxes
// of a running monitor. It shows what the monitor tells and builds nothing
// of it.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int OuterWidth = 1537;
    static constexpr int OuterHeight = 459;

    MainWindow(Monitor& monitor, MessagePrompter& prompter, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Ends the program as "Kilépés" does: the monitor stops, and the
    // application quits once the messages still open are answered.
    void quitProgram();
    // Ends the program for a signal (SIGTERM, SIGINT: a logout, a service
    // manager's stop): at once, even with a message still open, which
    // nobody may be there to answer. The record being written is finished.
    void endBySignal();
    // The session bus was found silent before the window was made: alarms
    // are told on standard error only, with no notices and no tray icon.
    void setWithoutSessionBus() { withoutBus_ = true; }
    // Where the program's web face serves the status page and /metrics
    // ("127.0.0.1:9464"; empty: nowhere), and whether with TLS: for the
    // start line and the tray's link to the page.
    void setWebAddress(const QString& address, bool tls)
    {
        webAddress_ = address;
        webTls_ = tls;
    }
    // Says, over the grid, that no devices are configured yet and where
    // they are given; gone once the monitor tells its configuration.
    void showNoDevices();

    StatusGrid* grid() const { return grid_; }
    QAction* quitAction() const { return quitAction_; }
    QAction* chartAction() const { return chartAction_; }
    QAction* resetWidthsAction() const { return resetWidthsAction_; }
    QAction* limitsAction() const { return limitsAction_; }
    QAction* acknowledgeAction() const { return acknowledgeAction_; }
    QAction* devicesAction() const { return devicesAction_; }
    QAction* manualAction() const { return manualAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    ManualWindow* manualWindow() const { return manual_; }
    QMessageBox* aboutBox() const { return aboutBox_; }
    ChartWindow* chart() const { return chart_; }
    LimitsDialog* limitsDialog() const { return limitsDialog_; }
    DeviceEditor* deviceEditor() const { return deviceEditor_; }
    DeviceErrorBoxes& errorBoxes() const { return *errorBoxes_; }
    AlarmTray* alarmTray() const { return tray_; }
    // The line under the grid while a notification channel fails; null
    // before the first failure.
    QLabel* notificationLine() const { return notificationLine_; }
    QAction* notificationsAction() const { return notificationsAction_; }
    NotificationDialog* notificationDialog() const { return notificationDialog_; }
    QAction* eventsAction() const { return eventsAction_; }
    EventsWindow* eventsWindow() const { return eventsWindow_; }

    // Asks for an optional comment and acknowledges one open alarm (a
    // device's value, or with sensor 0 its silence) in the user's name.
    void acknowledgeProblem(int device, int sensor);
    // The box that asks for the comment, while it is open.
    QInputDialog* acknowledgeDialog() const { return acknowledgeDialog_; }
    // The grid's context menu for a device's row: its open alarms, and its
    // silence.
    QMenu* rowMenu(int device);
    // "Némítás…": a device's (-1: every device's) alarms silenced for a while.
    void openSilence(int device);
    QAction* silenceAction() const { return silenceAction_; }
    SilenceDialog* silenceDialog() const { return silenceDialog_; }
    // The status bar's line of the silences of the moment; null before the first.
    QLabel* silenceLine() const { return silenceLine_; }

public slots:
    // "Eszközök…": the device editor, filled from ip.ini as it is now unless
    // it is already open.
    void openDeviceEditor();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    std::vector<Text> hosts() const;
    void connectMonitor();
    void setCaption(const QString& caption);
    // A message the monitor cannot go on after: a box each, one after the
    // other, then the end.
    void showFatal(const QString& text, const QString& detail = QString());
    void showNextFatal();
    void showWarning(int key, const QString& text, const QString& detail = QString());
    // The grid rows' tooltips name their devices: line and host, and the
    // state once it is known.
    void describeRows();
    void onDeviceStatus(const DeviceStatus& status);
    // A row's tooltip: the device's label over what is known of it.
    void setRowDetails(int row, const QString& details);
    void relabelRows();
    void openChart();
    void openLimits();
    void openManual();
    void openAbout();
    void onAlarmChanged(const AlarmChange& change);
    DesktopNotifier& notifier();
    void onAlarmStatesChanged();
    // The mark of a channel that failed, in the tray and under the grid.
    void showNotificationState();
    void openNotifications();
    // The chart draws the limits the alarms watch now.
    void showLimitsInChart();
    void onWindowLost();
    void matchOuterSize();
    void fitGrid();

    Monitor& monitor_;
    MessagePrompter& prompter_;
    StatusGrid* grid_ = nullptr;
    QWidget* contents_ = nullptr;
    QAction* quitAction_ = nullptr;
    QAction* chartAction_ = nullptr;
    QAction* resetWidthsAction_ = nullptr;
    QAction* limitsAction_ = nullptr;
    QAction* acknowledgeAction_ = nullptr;
    QAction* devicesAction_ = nullptr;
    std::unique_ptr<DeviceErrorBoxes> errorBoxes_;
    std::unique_ptr<WindowLossWatch> lossWatch_;
    std::unique_ptr<DesktopNotifier> notifier_;
    ChartWindow* chart_ = nullptr;
    AlarmTray* tray_ = nullptr;
    LimitsDialog* limitsDialog_ = nullptr;
    DeviceEditor* deviceEditor_ = nullptr;
    QAction* manualAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    ManualWindow* manual_ = nullptr;
    QMessageBox* aboutBox_ = nullptr;
    QLabel* noDevices_ = nullptr;
    QLabel* notificationLine_ = nullptr;
    QAction* notificationsAction_ = nullptr;
    NotificationDialog* notificationDialog_ = nullptr;
    QAction* eventsAction_ = nullptr;
    QInputDialog* acknowledgeDialog_ = nullptr;
    QAction* silenceAction_ = nullptr;
    SilenceDialog* silenceDialog_ = nullptr;
    QLabel* silenceLine_ = nullptr;
    void showSilences();
    void showStatusBar();
    EventsWindow* eventsWindow_ = nullptr;
    // The window's outer rectangle on the primary screen: centred where it
    // fits, cut to the screen's free area where it does not.
    QRect placement_;
    // The caption changes every second; Xlib's records of it are let go.
    XlibRequestDrain titleDrain_;
    // Messages and device states on standard error.
    StandardErrorLines errorLines_{StandardErrorIsJournal()};
    // The host each grid row's tooltip names.
    std::vector<QByteArray> describedHosts_;
    std::vector<QString> rowDetails_;   // each row's tooltip below its label
    QList<std::pair<QString, QString>> fatalWaiting_;   // text and detail of the boxes to come
    bool fatalOpen_ = false;
    bool quitting_ = false;
    bool withoutBus_ = false;
    QString webAddress_;
    bool webTls_ = false;
    bool shown_ = false;
};
