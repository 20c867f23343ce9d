#pragma once

#include "alarm/alarm_limits.h"

#include <QByteArray>
#include <QString>

// The limits of "riasztas.ini" as Prometheus alerting rules, for a central
// Prometheus (and its Alertmanager) that scrapes several monitors'
// /metrics: the same alarms the monitor raises, judged by Prometheus on the
// readings it scraped.
//
// Every rule selects the series of one monitor by its name (the `monitor`
// label the page carries; "" selects a monitor without a name), so the
// files of several folders can be loaded side by side. Per limit and level
// (critical, warning) one rule on dravon5_temperature_celsius and
// dravon5_humidity_percent: a value past a bound, held by the hysteresis
// (0.5 °C, 1 %) through the rule's own ALERTS series, for the limit's delay
// (`for:`) and let go after as long again (`keep_firing_for:`); a warning is
// left out while the value's critical alarm fires. Per device the silence on
// dravon5_device_up, the scrape's `up`, and the failing notifications.
struct PrometheusRulesInput {
    AlarmRules rules;
    int periodSeconds = 1;    // config.ini: the time between polls
    QString monitorName;      // empty: the monitor has none
    QString source;           // the limits file, named in the file's heading
};

// The alert names, one per kind of alarm.
inline constexpr char CriticalAlertName[] = "Dravon5ValueCritical";
inline constexpr char WarningAlertName[] = "Dravon5ValueWarning";
inline constexpr char SilentAlertName[] = "Dravon5DeviceSilent";
inline constexpr char NotScrapedAlertName[] = "Dravon5MonitorNotScraped";
inline constexpr char NotificationsAlertName[] = "Dravon5NotificationsFailing";

// The job name the rule for a monitor without a name expects in
// prometheus.yml: without a `monitor` label on its target, `up` is known
// only by its job.
inline constexpr char UnnamedMonitorJob[] = "dravon5";

// The rule file (YAML) for the input.
QByteArray PrometheusRules(const PrometheusRulesInput& input);

// How long a span of riasztas.ini lasts in Prometheus' time, in whole
// seconds: the monitor counts polls, the first of them at once, so n polls
// are n - 1 periods; a time rises at the first poll that has reached it,
// so it is rounded up to whole periods.
qint64 SpanSeconds(const AlarmSpan& span, int periodSeconds);
