/*
 * Turns a folder's poll period and alarm limits into the text of Prometheus rules. Both inputs are
 * required: without either one the run ends with ExitFailure, no rules and the reason in the
 * messages. Warnings join the same messages but do not stop it.
 */
#include "app/service/prometheus_rules_run.h"

#include "alarm/alarm_limits.h"
#include "app/service/command_line.h"
#include "config/config_files.h"
#include "config/monitor_name.h"
#include "metrics/prometheus_rules.h"

PrometheusRulesOutcome RunPrometheusRules(const PathBytes& folder, const QString& instanceName)
{
    PrometheusRulesOutcome outcome;
    const auto line = [&outcome](const QString& text) { outcome.messages += text + QLatin1Char('\n'); };

    // The rules' delays are polls turned into time: without the period
    // they would be wrong, so a period that cannot be read makes no rules.
    const ConfigLoad<int> period = LoadPollPeriod(folder);
    if (!period.ok()) {
        line(period.error->message);
        // The detail may span several lines; the replacement indents each of them by two spaces,
        // to set them off below the message.
        line(QStringLiteral("  ") + ConfigErrorDetail(*period.error).replace(QLatin1Char('\n'), QStringLiteral("\n  ")));
        outcome.status = ExitFailure;
        return outcome;
    }
    const LoadedAlarmLimits limits = LoadAlarmLimits(folder);
    if (!limits.rules) {
        line(QStringLiteral("A munkakönyvtárban nincs riasztas.ini (%1): nincs miből szabályokat írni.")
                 .arg(folder.joinText(AlarmLimitsFileName).display()));
        outcome.status = ExitFailure;
        return outcome;
    }
    if (limits.warning)
        line(*limits.warning);

    PrometheusRulesInput input;
    input.rules = *limits.rules;
    input.periodSeconds = period.value;
    input.source = folder.joinText(AlarmLimitsFileName).display();
    input.monitorName = instanceName;
    // A name given by the caller wins. The folder's own name is read only without one, so a
    // warning about it cannot appear when it would not be used.
    if (input.monitorName.isEmpty()) {
        const MonitorNameReading name = ReadMonitorName(folder);
        if (name.warning)
            line(*name.warning);
        input.monitorName = name.name;
    }
    outcome.rules = PrometheusRules(input);
    outcome.status = ExitOk;
    return outcome;
}
