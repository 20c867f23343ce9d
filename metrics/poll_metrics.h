#pragma once

#include "config/device_names.h"
#include "polling/device_turn.h"
#include "metrics/alarm_metrics.h"
#include "metrics/notification_metrics.h"
#include "core/text.h"
#include "polling/sensor_values.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// One device as the last completed poll left it. Its texts are decoded the
// way the grid shows them (UTF-8, or Windows-1250 when the bytes are not
// UTF-8) once, when its turn is told, and are otherwise as the device or the
// file gave them: making them fit a page is the page's business.
struct DeviceSample {
    struct Reading {
        SensorKind kind = SensorKind::Temperature;
        int sensor = 0;          // 1 to 6, the humidity counted as one, as the row shows them
        QString sensorName;
        double value = 0;
    };

    int device = 0;              // the device's place in "ip.ini", from 0
    bool answered = false;
    QString host;                // the host from "ip.ini",
    QString name;                // the name the device sent ("---" when silent),
    QString model;               // DeviceModel and MibGeneration
    QString generation;
    // The values read, for an answered device of a known model; a value the
    // device did not give ("---") is not here.
    std::vector<Reading> readings;
};

// What the polls have told so far, kept for the metrics page. The readings
// are those of the last completed poll only: the turns of a poll under way
// are held back until it ends, so a page never mixes two polls, and a value
// the last poll did not read is simply not there.
class PollMetrics {
public:
    // A poll started at this time.
    void pollStarted(const QDateTime& at);
    void turnEnded(const DeviceTurn& turn);
    void pollFinished(const QDateTime& at);
    // The poll's duration as a clock that only goes forward measured it;
    // it replaces the one the wall times of its start and end give.
    void setPollDuration(std::optional<double> seconds) { pollDuration_ = seconds; }

    // The devices of the last completed poll, in table order.
    const std::vector<DeviceSample>& devices() const { return devices_; }
    // Whether a poll has completed yet.
    bool hasPoll() const { return lastPollAt_.isValid(); }
    const QDateTime& lastPollAt() const { return lastPollAt_; }
    // From the tick that started the last completed poll to its end;
    // nothing when that tick was not seen or the clock went backwards.
    std::optional<double> pollDurationSeconds() const { return pollDuration_; }

    std::uint64_t polls() const { return polls_; }
    std::uint64_t deviceErrors() const { return deviceErrors_; }
    std::uint64_t logRecords() const { return logRecords_; }

    // The monitor's name: the `monitor` label of every series; empty for
    // none.
    void setMonitorName(const QString& name) { monitorName_ = name; }
    const QString& monitorName() const { return monitorName_; }

    // The devices' local names and places, in device order: the `local_name`
    // and `place` labels of a device's series where given.
    void setLabels(std::vector<DeviceLabel> labels) { labels_ = std::move(labels); }
    const DeviceLabel& labelOf(int device) const;

    // The alarm states as of the last completed poll.
    void setAlarms(AlarmMetrics alarms) { alarms_ = std::move(alarms); }
    const AlarmMetrics& alarms() const { return alarms_; }
    // The notification channels' counts, as of now.
    void setNotifications(NotificationCounts notifications) { notifications_ = std::move(notifications); }
    const NotificationCounts& notifications() const { return notifications_; }
    // The maintenance silences of the moment: host (empty: all) and end.
    void setSilences(std::vector<std::pair<QString, qint64>> silences) { silences_ = std::move(silences); }
    const std::vector<std::pair<QString, qint64>>& silences() const { return silences_; }

private:
    std::vector<DeviceSample> pending_;   // turns of the poll under way
    std::vector<DeviceSample> devices_;
    bool pollUnderWay_ = false;
    QDateTime lastTick_;
    QDateTime pollStart_;
    QDateTime lastPollAt_;
    std::optional<double> pollDuration_;
    std::uint64_t polls_ = 0;
    std::uint64_t deviceErrors_ = 0;
    std::uint64_t logRecords_ = 0;
    AlarmMetrics alarms_;
    NotificationCounts notifications_;
    std::vector<std::pair<QString, qint64>> silences_;
    QString monitorName_;
    std::vector<DeviceLabel> labels_;
};
