#pragma once

#include "alarm/alarm_change.h"
#include "alarm/alarm_limits.h"
#include "config/monitor_config.h"
#include "core/clock.h"
#include "core/device_queries.h"
#include "core/device_turn.h"
#include "core/path_bytes.h"
#include "polling/grid_row.h"
#include "polling/poll_engine.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class AlarmCommand;
class AlarmTracker;
class AlarmWatch;
class DailyLog;
class MetricsEndpoint;
class ReadingHistory;
class SnmpDevices;
struct MetricsAddress;

// The running monitor: the configuration, the one-second countdown, the
// device channels, the poll engine, the daily log, the alarms, the history
// of the readings and the metrics. It knows no window. It tells what
// happens through its signals, which carry values; a window or a headless
// runner subscribes to them and calls its few commands.
class Monitor final : public QObject {
    Q_OBJECT

public:
    // folder: where the configuration files are read and the log folder is
    // looked for. Without queries, the monitor asks the devices over its own
    // SNMP channels.
    Monitor(PathBytes folder, const Clock& wall, const MonotonicClock& monotonic, QObject* parent = nullptr);
    Monitor(PathBytes folder, const Clock& wall, const MonotonicClock& monotonic, DeviceQueries& queries,
            QObject* parent = nullptr);
    ~Monitor() override;

    // Reads the three configuration files and "riasztas.ini", shows the
    // headings, starts the countdown (its first tick a second later) and
    // makes today's log file if it is missing. False when a configuration
    // file could not be taken: each fault has been told by fatalMessage, in
    // file order, and the monitor has stopped.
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
    // Runs this program for every alarm change (--on-alarm).
    void setAlarmProgram(const QString& program);
    // Serves the metrics page at the address; false, with the reason in
    // *error, when it cannot be listened on.
    bool serveMetrics(const MetricsAddress& where, QString* error = nullptr);
    // The port the metrics are served on; 0 when they are not.
    quint16 metricsPort() const;

    bool isRunning() const { return running_; }
    bool isPolling() const;
    const PathBytes& folder() const { return folder_; }
    const MonitorConfig& config() const { return config_; }
    // The readings of this run, for the chart.
    const ReadingHistory& history() const { return *history_; }
    // The grid row of each device (index 0 the heading row), as last told.
    const GridRow& row(int row) const;
    // The alarms' state: what is wrong now, and whether there are alarms.
    bool alarmsEnabled() const;
    std::vector<AlarmChange> alarmProblems() const;
    // The receive time-out of the monitor's own SNMP channels, in ms.
    void setReceiveTimeout(int ms);
    // How long a tick of the countdown is; a second unless a test hurries it.
    void setTickInterval(int ms) { tick_.setInterval(ms); }

signals:
    // The configuration was read (at start or by a reload): how many device
    // rows the grid needs.
    void configured(int devices);
    // The countdown to the next poll went on: seconds left (0 when it is due).
    void countdownChanged(qint64 secondsLeft);
    // A poll of `devices` devices starts now.
    void pollStarted(int devices);
    // A grid row is to show this: row 0 the headings, device d in row d + 1.
    void rowChanged(int row, const GridRow& contents);
    // A device's turn is over and its record (if its model has one) is on disk.
    void recordWritten(const DeviceTurn& turn);
    // A device answers again, or stopped answering (and at its first turn).
    void deviceStateChanged(int device, bool answering);
    // An error of one device's turn; the other devices go on being polled.
    void deviceError(int device, const QString& text);
    // A fault the monitor works around (a limits file with bad lines, a
    // reload that failed): to be told, nothing stops.
    void warning(const QString& text);
    // A fault the monitor cannot work around (a configuration file that
    // cannot be taken, a failed log write). The monitor has stopped by the
    // time the last of a fault's messages is told.
    void fatalMessage(const QString& text);
    // One change of an alarm.
    void alarmChanged(const AlarmChange& change);
    // The alarm states changed (or alarms were turned on or off).
    void alarmStatesChanged();
    // The last record of a poll is written; the countdown starts again.
    void pollFinished(const QDateTime& at);

private:
    void build(DeviceQueries& queries);
    void applyConfig(const MonitorConfig& config);
    void onTick();
    void onRowReady(int device, const GridRow& contents);
    void onRecordReady(const DeviceTurn& turn);
    void onPollFinished(const QDateTime& at);
    PollEngine::RecordsWritten writeRecords(std::span<const DeviceTurn> turns);
    void onRecordFailed();
    void fail(const QStringList& messages);
    // A device row as shown: its row with the alarm colours laid over the
    // values that are out of their bounds.
    GridRow shownRow(int device) const;
    void refreshAlarmColours();

    PathBytes folder_;
    const Clock& wall_;
    const MonotonicClock& monotonic_;
    std::unique_ptr<SnmpDevices> ownQueries_;
    std::unique_ptr<PollEngine> engine_;
    std::unique_ptr<DailyLog> log_;
    std::unique_ptr<AlarmWatch> alarms_;
    std::unique_ptr<AlarmCommand> alarmCommand_;
    std::unique_ptr<ReadingHistory> history_;
    std::unique_ptr<MetricsEndpoint> metrics_;

    MonitorConfig config_;
    std::optional<MonitorConfig> pendingConfig_;
    std::optional<QString> recordFailure_;          // a failed record's message, until it is told   // a reload that waits for the poll to end
    QTimer tick_;
    qint64 tickCount_ = 0;
    qint64 pollStartedAt_ = 0;                     // monotonic ms
    bool running_ = false;
    bool stopped_ = false;

    // Each device's row as the poll told it, and as it is shown.
    std::array<GridRow, TableSize> rows_{};
    std::array<GridRow, TableSize> shown_{};
    std::array<std::optional<bool>, TableSize> answering_{};
};
