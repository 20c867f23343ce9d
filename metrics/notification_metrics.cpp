/*
 * Writes metric families in the Prometheus text format onto the end of a page the caller owns.
 * Each family's HELP and TYPE lines come before its samples, and a function given an empty list
 * adds not even those.
 */
#include "metrics/notification_metrics.h"

#include "metrics/exposition.h"

void AppendNotificationMetrics(QByteArray& page, const NotificationCounts& notifications)
{
    if (notifications.channels.empty())
        return;
    page += "# HELP dravon5_notifications_failed_total Notifications that finally failed on the channel, after "
            "their retries, or were dropped unsent.\n# TYPE dravon5_notifications_failed_total counter\n";
    // A channel that has not failed still gets its line, with 0, so its first failure shows as a
    // rise from 0.
    for (const NotificationCounts::Channel& channel : notifications.channels)
        page += "dravon5_notifications_failed_total{channel=\"" + EscapeLabelValue(channel.name) + "\"} " +
                QByteArray::number(qulonglong(channel.failed)) + '\n';
    page += "# HELP dravon5_notification_last_success_timestamp_seconds When a notification last went out on the "
            "channel, in seconds since the Unix epoch.\n# TYPE dravon5_notification_last_success_timestamp_seconds "
            "gauge\n";
    for (const NotificationCounts::Channel& channel : notifications.channels) {
        // No success yet means no sample: a 0 would read as a success in 1970.
        if (channel.lastSuccess)
            page += "dravon5_notification_last_success_timestamp_seconds{channel=\"" + EscapeLabelValue(channel.name) +
                    "\"} " + SampleValue(*channel.lastSuccess) + '\n';
    }
}

void AppendSilenceMetrics(QByteArray& page, const std::vector<std::pair<QString, qint64>>& silences)
{
    if (silences.empty())
        return;
    page += "# HELP dravon5_silence_end_timestamp_seconds When the maintenance silence of the device's alarms (address "
            "\"all\": every device's) ends, in seconds since the Unix epoch; its alarms are not sent until then.\n"
            "# TYPE dravon5_silence_end_timestamp_seconds gauge\n";
    // An empty host stands for every device; the label needs a word, since Prometheus treats an
    // empty label as a missing one.
    for (const auto& [host, until] : silences)
        page += "dravon5_silence_end_timestamp_seconds{address=\"" +
                EscapeLabelValue(host.isEmpty() ? QStringLiteral("all") : host) + "\"} " +
                QByteArray::number(until) + '\n';
}
