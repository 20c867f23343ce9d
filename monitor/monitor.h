#pragma once

#include "alarm/alarm_change.h"
#include "alarm/alarm_limits.h"
#include "alarm/notification_text.h"
#include "alarm/notifier.h"
#include "alarm/silences.h"
#include "alarm/notification_counts.h"
#include "config/device_names.h"
#include "config/monitor_config.h"
#include "core/clock.h"
#include "core/device_queries.h"
#include "polling/device_turn.h"
#include "core/path_bytes.h"
#include "monitor/device_status.h"
#include "monitor/poll_cadence.h"
#include "polling/grid_row.h"
#include "storage/measurement_store.h"
#include "storage/stored_event.h"
#include "storage/stored_poll.h"
#include "polling/poll_engine.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class AlarmCommand;
class AlarmTracker;
class AlarmWatch;
class DailyLog;
class MeasurementStore;
class ReadingHistory;
class DatabaseHistorySource;
class HistorySource;
class DatabaseEventSource;
class SnmpDevices;
class SilenceKeeper;

// The running monitor: the configuration, the poll's timing and its
// countdown, the device channels, the poll engine, the daily log, the
// alarms, the history of the readings. It knows no window and no web
// server. It tells what happens through its signals, which carry values; a
// window, a headless runner or the web face subscribes to them and calls
// its few commands.
class Monitor final : public QObject {
    Q_OBJECT

public:
    // What the monitor is doing: not started yet, waiting for the next
    // poll, polling, or ended (stopped, or a fault it cannot work around).
    enum class State { Idle, Waiting, Polling, Ended };
    Q_ENUM(State)

    // folder: where the configuration files are read and the log folder is
    // looked for. Without queries, the monitor asks the devices over its own
    // SNMP channels.
    Monitor(PathBytes folder, const Clock& wall, const MonotonicClock& monotonic, QObject* parent = nullptr);
    Monitor(PathBytes folder, const Clock& wall, const MonotonicClock& monotonic, DeviceQueries& queries,
            QObject* parent = nullptr);
    ~Monitor() override;

    // Reads the three configuration files and "riasztas.ini", shows the
    // headings, makes today's log file if it is missing and starts the
    // first poll at once (from the event loop). Polls then start a period
    // apart, counted from the start of one to the start of the next; one
    // that took longer than the period is followed by the next at once, and
    // polls never overlap. False when a configuration file could not be
    // taken: each fault has been told by fatalMessage, in file order, and
    // the monitor has stopped.
    bool start();
    // Ends the monitor: the poll under way stops where it is, nothing more
    // is sent and the countdown stops. A record being written is finished
    // first, since writing one never waits.
    void stop();
    // Reads the configuration files and the limits again. Between polls the
    // new devices take effect at once, during a poll when it has ended. A
    // file that cannot be taken keeps the configuration as it was: its
    // fault is told by warning and false returned.
    bool reload();

    // Turns the alarms on with these limits, or off with nothing (the
    // limits dialog has saved them).
    void setAlarmLimits(const std::optional<std::vector<AlarmLimit>>& limits);
    void setAlarmRules(const std::optional<AlarmRules>& rules);
    // Acknowledges every alarm of the moment: no reminder of it until its
    // state changes. Returns what it acknowledged, each also told by
    // alarmAcknowledged.
    // who and comment go into the event history (who: the window's user,
    // "SIGUSR1").
    std::vector<AlarmChange> acknowledgeAlarms(const QString& who = QString(), const QString& comment = QString());
    // One problem: a device's value (sensor 1 to 6) or its silence (0).
    std::vector<AlarmChange> acknowledgeAlarm(int device, int sensor, const QString& who,
                                              const QString& comment = QString());
    // The open alarm of that id (alarm/alarm_id.h), acknowledged; nothing
    // when no open alarm has that id (an empty list: it was acknowledged
    // already).
    std::optional<std::vector<AlarmChange>> acknowledgeAlarm(const QString& id, const QString& who,
                                                             const QString& comment = QString());
    bool hasUnacknowledgedAlarms() const;

    // Maintenance silences: a device's alarms (device: its line in ip.ini
    // from 1 or its host; "all": every device's) are judged, shown and kept
    // in the event history as ever, but neither notified nor handed to the
    // alarm program, for `seconds` from now. They are kept in the working
    // folder across restarts and end by themselves. The command line of a
    // running service leaves its requests in the working folder
    // (alarm/silences.h), taken whenever the monitor wakes. Each returns the
    // error for the caller when the device is not known (or, for
    // endSilence, has no silence).
    std::optional<QString> silence(const QString& device, qint64 seconds, const QString& who, const QString& reason);
    std::optional<QString> endSilence(const QString& device, const QString& who);
    std::vector<Silence> silences() const;
    // The silence covering a device's alarms now (index into the table).
    std::optional<Silence> silenceOf(int device) const;
    // Whether the change is kept from notifications and the alarm program.
    bool isSilenced(const AlarmChange& change) const;
    // The device a silence is for (index into the table); -1 for every
    // device's, or one no longer configured.
    int silencedDevice(const Silence& silence) const;
    // How a silence names a device: its host, with ":port" when ip.ini gives one.
    QString deviceKey(int device) const;
    // The alarm states, for whoever shows them; nothing without alarms.
    const AlarmTracker* alarmTracker() const;
    // Each configured device's last answered turn (its model and sensor
    // names), in table order; a device that has not answered yet has an
    // empty model.
    std::vector<DeviceTurn> lastTurns() const;
    // Runs this program for every alarm change (--on-alarm).
    void setAlarmProgram(const QString& program);
    // How notifications are timed and queued; before start.
    void setNotifierOptions(const NotifierOptions& options) { notifierOptions_ = options; }
    // Where the notifications say they come from (the instance's name).
    void setNotificationOrigin(const NotificationOrigin& origin) { origin_ = origin; }
    // The channels of "beallitasok.ini" read again (start and reload do it):
    // their faults, an unreadable secret among them, told by warning.
    void setUpNotifications();
    // Sends a test notification through the named channel now: told by
    // testNotificationEnded. Never waits.
    void sendTestNotification(const QString& channel);
    // The same through a channel of the caller's (the dialog's values).
    void sendTestNotification(const NotificationChannel& channel);
    // The channels set up, by name, with their servers.
    std::vector<std::pair<QString, QString>> notificationChannels() const;
    // The channels whose last notification finally failed, until one goes
    // out on them again.
    QStringList failingNotificationChannels() const;
    // What the user calls each device and where it stands (nevek.ini), read
    // again with the rest of the files; an empty label for a device with
    // none and for a device index out of range.
    DeviceLabel deviceLabel(int device) const;
    const std::vector<DeviceLabel>& deviceLabels() const { return labels_; }
    // The monitor's name from the command line (--instance-name); without
    // one, start and reload read it from beallitasok.ini ("[figyelo]",
    // "nev="). It labels every series of /metrics, heads the status page
    // and goes out with every alarm.
    void setInstanceName(const QString& name);
    // The name in use; empty when the monitor has none.
    const QString& instanceName() const { return instanceName_; }
    // What the notification channels have done so far (failures, the last
    // delivery), for /metrics.
    const NotificationCounts& notificationCounts() const { return notificationCounts_; }

    bool isRunning() const { return running_; }
    State state() const { return state_; }
    bool isPolling() const;
    const PathBytes& folder() const { return folder_; }
    const MonitorConfig& config() const { return config_; }
    // Whether this run's readings are kept in memory for the window's chart
    // (they are unless told otherwise). Without, the charts of the page and
    // the API read the database and the turns its writer has not written
    // yet. Before start and before anything is served.
    void setKeepsHistory(bool keeps);
    bool keepsHistory() const { return history_ != nullptr; }
    // The readings of this run, for the chart; only while they are kept.
    const ReadingHistory& history() const { return *history_; }
    // Where the charts read the history: the database and this run.
    const HistorySource& historySource() const;
    // The grid row of each device (index 0 the heading row), as last told.
    const GridRow& row(int row) const;
    // The alarms' state: what is wrong now, and whether there are alarms.
    bool alarmsEnabled() const;
    std::vector<AlarmChange> alarmProblems() const;
    // The receive time-out of the monitor's own SNMP channels, in ms.
    void setReceiveTimeout(int ms);
    // How long a second of the period and the countdown is; a second unless
    // a test hurries it.
    void setTickInterval(int ms) { cadence_.setTickInterval(ms); }
    // Whether anyone shows the countdown. Without it (a service) the
    // monitor wakes once for the whole period instead of every second; the
    // polls start at the same moments.
    void setCountdownShown(bool shown) { cadence_.setCountdownShown(shown); }
    // How long the monitor's one timer waits, or last waited, before it
    // wakes: a second of the countdown, the rest of the period, or 0 for a
    // poll at once. A test clock moves on by it to stand for the wait.
    int timerWaitMs() const { return cadence_.waitMs(); }
    // The countdown's seconds to the next poll, as last told.
    qint64 secondsLeft() const { return cadence_.secondsLeft(); }
    // How the database writer waits and queues; before start.
    void setStoreOptions(const StoreOptions& options) { storeOptions_ = options; }
    // The event history, read off the user interface's thread.
    const DatabaseEventSource& events() const { return *eventSource_; }
    // The measurement database's file; empty before start.
    const PathBytes& storeFile() const { return storeFile_; }

signals:
    // The monitor went from one State to another; told once per change.
    void stateChanged(Monitor::State state);
    // The configuration was read (at start or by a reload): how many device
    // rows the grid needs.
    void configured(int devices);
    // The devices' local names or places changed (read at start, a reload
    // or a save of the device list).
    void labelsChanged();
    // A reload took the files: how many devices and alarm limits it took.
    void reloaded(int devices, int limits);
    // The monitor has started: what it runs with.
    void started(const MonitorStart& start);
    // The countdown to the next poll went on: seconds left (0 when it is due).
    // Told every second between polls, only when the countdown is shown.
    void countdownChanged(qint64 secondsLeft);
    // A poll of `devices` devices starts now.
    void pollStarted(int devices);
    // A grid row is to show this: row 0 the headings, device d in row d + 1.
    void rowChanged(int row, const GridRow& contents);
    // A device's turn is over and its record (if its model has one) is on disk.
    void recordWritten(const DeviceTurn& turn);
    // A device answers again, or stopped answering (and at its first turn).
    void deviceStateChanged(int device, bool answering);
    // A device's state changed (and at its first turn): it answers, is no
    // thermometer, is silent, or fails with another error. A state that
    // holds is not told again.
    void deviceStatusChanged(const DeviceStatus& status);
    // Every message comes as its fixed text and a detail: where the fault
    // is (a file's full path and line, a device's line and host) and what
    // to do, in Hungarian; empty when there is nothing to add.
    //
    // An error of one device's turn; the other devices go on being polled.
    void deviceError(int device, const QString& text, const QString& detail);
    // A fault the monitor works around (a limits file with bad lines, a
    // reload that failed): to be told, nothing stops.
    void warning(const QString& text, const QString& detail);
    // A fault the monitor cannot work around (a configuration file that
    // cannot be taken, a failed log write). The monitor has stopped by the
    // time the last of a fault's messages is told.
    void fatalMessage(const QString& text, const QString& detail);
    // One change of an alarm.
    void alarmChanged(const AlarmChange& change);
    // The alarm states changed (or alarms were turned on or off).
    void alarmStatesChanged();
    // A problem was acknowledged.
    void alarmAcknowledged(const AlarmChange& change);
    // A silence started, ended or was replaced.
    void silencesChanged();
    // The limits were set by setAlarmLimits or setAlarmRules (the limits
    // dialog); a reload's are told by alarmStatesChanged.
    void alarmRulesChanged();
    // The monitor's name changed (the command line, beallitasok.ini).
    void instanceNameChanged(const QString& name);
    // A notification went out or finally failed, or the channels were set
    // up again: the counts as they are now.
    void notificationCountsChanged(const NotificationCounts& counts);
    // A notification finally failed on a channel (after its retries), or
    // was dropped unsent: channel, its server (host:port) and why. The
    // channel counts as failing until notificationDelivered tells it again.
    void notificationFailed(const QString& channel, const QString& server, const QString& cause);
    void notificationDelivered(const QString& channel, const QString& server);
    // An attempt failed for a reason that may pass; another follows.
    void notificationRetrying(const QString& channel, const QString& server, const QString& cause, int delayMs);
    // A test notification's outcome: delivered, or why not.
    void testNotificationEnded(const QString& channel, const QString& server, bool delivered, const QString& cause);
    // The last record of a poll is written; the countdown starts again.
    void pollFinished(const QDateTime& at);
    // The poll that ended at this time (seconds since the epoch) is in the
    // database.
    void pollStored(qint64 at);

private:
    void build(DeviceQueries& queries);
    void applyConfig(const MonitorConfig& config);
    void startPoll();
    void setState(State state);
    void onRowReady(int device, const GridRow& contents);
    void onRecordReady(const DeviceTurn& turn);
    void onPollFinished(const QDateTime& at);
    void openStore();
    // Hands the turns gathered so far to the database as one poll.
    void storePoll(const QDateTime& at);
    PollEngine::RecordsWritten writeRecords(std::span<const DeviceTurn> turns);
    void onRecordFailed();
    struct Message {
        QString text;
        QString detail;
    };
    void fail(const std::vector<Message>& messages);
    void onDeviceError(int device, const QString& text, const QString& cause, const QString& remedy);
    // Tells the failing states whose error never came (a poll stopped).
    void tellWaitingStatuses();
    // A device row as shown: its row with the alarm colours laid over the
    // values that are out of their bounds.
    GridRow shownRow(int device) const;
    void refreshAlarmColours();
    void makeNotifier();
    // The event history in the database (nothing before the store is open).
    void recordEvent(StoredEvent event);
    void recordAlarmChange(const AlarmChange& change);
    std::vector<AlarmChange> tellAcknowledged(std::vector<AlarmChange> acknowledged, const QString& who,
                                              const QString& comment);
    void onNotificationFailed(const QString& channel, const QString& server, const QString& cause);
    // nevek.ini read again; its faults are told as warnings.
    void readDeviceNames();
    // The labels of the devices of config_ from names_; true when they changed.
    bool applyDeviceNames();
    // A change as the alarms told it, with the device's label.
    AlarmChange labelled(AlarmChange change) const;
    // A change goes out (notifications, the alarm program) unless silenced.
    void sendOut(const AlarmChange& change);
    void makeSilences();
    // The command line's requests taken and the silences whose time is up ended.
    void checkSilences();
    // The host a device is named by ("all": empty), or nothing.
    std::optional<QString> silencedHost(const QString& device) const;
    void onSilenceEnded(const Silence& silence, const QString& who);
    // beallitasok.ini's name read again, when the command line gave none.
    void readInstanceName();
    // The name handed to the page, the metrics and the alarm program.
    void applyInstanceName();

    PathBytes folder_;
    const Clock& wall_;
    const MonotonicClock& monotonic_;
    std::unique_ptr<SnmpDevices> ownQueries_;
    std::unique_ptr<PollEngine> engine_;
    std::unique_ptr<DailyLog> log_;
    std::unique_ptr<AlarmWatch> alarms_;
    std::unique_ptr<AlarmCommand> alarmCommand_;
    std::unique_ptr<Notifier> notifier_;
    NotifierOptions notifierOptions_;
    NotificationOrigin origin_;
    NotificationCounts notificationCounts_;
    QStringList failingChannels_;
    // Each value's last severity told, to tell an escalation from a new alarm.
    std::map<std::pair<int, int>, AlarmSeverity> toldSeverity_;
    QString instanceName_;
    bool instanceNameGiven_ = false;
    std::unique_ptr<ReadingHistory> history_;
    std::unique_ptr<DatabaseHistorySource> historySource_;
    std::unique_ptr<DatabaseEventSource> eventSource_;
    std::unique_ptr<SilenceKeeper> silences_;
    std::unique_ptr<MeasurementStore> store_;
    StoreOptions storeOptions_;
    PathBytes storeFile_;
    StoredPoll storedPoll_;                        // the turns of the poll under way

    MonitorConfig config_;
    DeviceNames names_;                 // as nevek.ini gave them
    std::vector<DeviceLabel> labels_;   // of config_.devices, in their order
    std::optional<MonitorConfig> pendingConfig_;   // a reload that waits for the poll to end
    // When the polls start, and the countdown's seconds where it is shown.
    PollCadence cadence_;
    std::optional<QString> recordFailure_;         // a failed record's message, until it is told
    bool running_ = false;
    bool stopped_ = false;
    State state_ = State::Idle;

    // Each device's row as the poll told it, and as it is shown.
    std::array<GridRow, TableSize> rows_{};
    std::array<GridRow, TableSize> shown_{};
    std::array<std::optional<bool>, TableSize> answering_{};
    DeviceStatusWatch statuses_;
    // A failing device's new state, until its error's detail has come.
    std::array<std::optional<DeviceStatus>, MaxDevices> failingStatuses_{};
    std::array<DeviceTurn, TableSize> lastTurns_{};
};
