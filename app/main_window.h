#pragma once

#include "app/xlib_request_drain.h"
#include "core/app_shell.h"
#include "core/monitor_state.h"
#include "core/path_bytes.h"

#include <QFont>
#include <QMainWindow>
#include <QTimer>

#include <memory>

class Clock;
class DeviceErrorBoxes;
class MessagePrompter;
class WindowLossWatch;
class QAction;
class QMenu;
class StringGrid;
class SnmpDevices;
class DailyLog;
class PollEngine;
class ChartWindow;
class ReadingHistory;
class AlarmWatch;
class AlarmTray;
class DesktopNotifier;
class LimitsDialog;
struct AlarmChange;

// The application's title: the task bar and every message box show it.
inline const QString ApplicationTitle = QStringLiteral("Dravon5 checker");

// The main window with its grid, menu, tick timer and SNMP client. It is the
// shell the steps report to; the steps themselves live in the core.
class Form1 final : public QMainWindow, public AppShell {
    Q_OBJECT
public:
    static constexpr int OuterWidth = 1537;
    static constexpr int OuterHeight = 459;

    // startFolder: where the configuration files are read and the log folder
    // is looked for (the working folder at start).
    Form1(MonitorState& state, MessagePrompter& prompter, const Clock& clock, const PathBytes& startFolder,
          QWidget* parent = nullptr);
    ~Form1() override;

    // Components, by their form names.
    StringGrid* StringGrid1 = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QTimer Timer1;
    SnmpDevices* IdSNMP1 = nullptr;
    QAction* Belltsok1 = nullptr;
    QAction* Kilps1 = nullptr;
    QMenu* Fjl1 = nullptr;
    QMenu* Sg1 = nullptr;
    QMenu* Nzet1 = nullptr;
    QAction* Grafikon1 = nullptr;
    QAction* Riasztsihatrok1 = nullptr;

    void FormCreate();
    void ShowColumnCaptions();
    void Kilps1Click();
    void Timer1Timer();
    void Grafikon1Click();
    void Riasztsihatrok1Click();

    // AppShell
    void ShowMessage(const QString& text, MessageIcon icon) override;
    void ShowDeviceError(const QString& text) override;
    void SetTimerEnabled(bool enabled) override;
    void SetClientActive(bool active) override;
    void RequestTerminate() override;
    bool TerminateRequested() const override { return terminateRequested_; }
    void SetCaption(const QString& caption) override;
    void ProcessMessages() override;

    PollEngine& Poll() { return *poll_; }
    DeviceErrorBoxes& DeviceErrors() { return *deviceErrors_; }
    ReadingHistory& History() { return *history_; }
    ChartWindow* Chart() const { return chart_; }
    AlarmWatch& Alarms() { return *alarms_; }
    LimitsDialog* Limits() const { return limitsDialog_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void FormResize();
    void FormClose();
    // The window was destroyed from outside the program.
    void FormLost();
    void MatchOuterSize();
    // The grid keeps its designed size where the window has room for it and
    // shrinks to the window's contents (and scrolls) where it has not.
    void FitGrid();
    // A change of an alarm: a line on standard error and a desktop
    // notification.
    void AlarmChanged(const AlarmChange& change);
    // The grid's alarm colours and the tray icon follow the alarm states.
    void AlarmStatesChanged();

    MonitorState& state_;
    MessagePrompter& prompter_;
    PathBytes startFolder_;
    std::unique_ptr<DailyLog> log_;
    std::unique_ptr<PollEngine> poll_;
    std::unique_ptr<DeviceErrorBoxes> deviceErrors_;
    std::unique_ptr<WindowLossWatch> lossWatch_;
    QWidget* contents_ = nullptr;
    // The window's outer rectangle on the primary screen: centred where it
    // fits, cut to the screen's free area where it does not.
    QRect placement_;
    std::unique_ptr<ReadingHistory> history_;
    ChartWindow* chart_ = nullptr;
    std::unique_ptr<AlarmWatch> alarms_;
    // Made at the first change, so that a monitor without alarms never
    // speaks to the session bus.
    std::unique_ptr<DesktopNotifier> notifier_;
    AlarmTray* tray_ = nullptr;
    LimitsDialog* limitsDialog_ = nullptr;
    // The caption changes every second; Xlib's records of it are let go.
    XlibRequestDrain titleDrain_;
    bool shown_ = false;
    bool terminateRequested_ = false;
};

// The hidden second window, created at start and never shown.
class Form2 final : public QWidget {
    Q_OBJECT
public:
    explicit Form2(const QFont& font, QWidget* parent = nullptr);
};
