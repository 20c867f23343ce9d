#pragma once

#include <QString>

#include <optional>

// One entry of the event history: what was raised, told, acknowledged or
// lost, kept in the measurement database beside the readings and removed
// with the raw readings. Texts are what a user reads (UTF-8); a secret is
// never among them.
struct StoredEvent {
    qint64 at = 0;                  // seconds since the epoch (UTC)
    // alarm_raised, alarm_escalated, alarm_cleared, alarm_reminded,
    // acknowledged, notification_sent, notification_failed,
    // device_silent, device_back, config_reloaded, silence_started,
    // silence_ended
    QString kind;
    int line = -1;                  // the device's line of "ip.ini" from 0; -1 for none
    QString host;
    QString name;                   // the device's name, or the channel of a notification
    int sensor = 0;                 // 0 for a device's event
    QString level;                  // critical, warning, ok; empty where it does not apply
    std::optional<double> value;
    std::optional<double> bound;    // the bound crossed
    QString who;                    // who acknowledged
    QString text;                   // the line as it was told (the cause of a failure, a comment)

    bool operator==(const StoredEvent&) const = default;
};

// What the history is asked for: [from, to) in seconds, one device's host
// (empty: all), newest first, at most limit.
struct EventQuery {
    qint64 from = 0;
    qint64 to = 0;
    QString host;
    int limit = 500;
};
