#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// What the notification channels have done so far: how many notifications
// finally failed on each, and when one last went out. The monitor keeps
// them as its notifier reports; /metrics shows them, so an alert rule sees
// a channel that has stopped working before anyone misses a mail.
struct NotificationCounts {
    struct Channel {
        QString name;                              // "email", "webhook"
        std::uint64_t failed = 0;
        std::optional<double> lastSuccess;         // seconds since the epoch

        bool operator==(const Channel&) const = default;
    };
    std::vector<Channel> channels;

    bool operator==(const NotificationCounts&) const = default;
};
