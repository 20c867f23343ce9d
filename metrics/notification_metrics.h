#pragma once

#include "alarm/notification_counts.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The families dravon5_notifications_failed_total and
// dravon5_notification_last_success_timestamp_seconds, appended to page
// (nothing without channels).
void AppendNotificationMetrics(QByteArray& page, const NotificationCounts& notifications);

// The maintenance silences of the moment, each as its device's address ("all"
// for every device's) and its end: dravon5_silence_end_timestamp_seconds,
// appended to page (nothing without silences), so a dashboard shows which
// alarms are kept from going out, and until when.
void AppendSilenceMetrics(QByteArray& page, const std::vector<std::pair<QString, qint64>>& silences);
