/*
 * Starts the monitor's web endpoint when the options ask for one. A failed start is reported with
 * its detail and ends in false, while an open-server warning is only written out and start-up goes
 * on.
 */
#include "app/web_serving.h"

#include "monitor/monitor.h"
#include "web/web_endpoint.h"

#include "core/message_detail.h"

bool ServeWebIfAsked(Monitor& monitor, const CommandLineOptions& options)
{
    // Nothing asked for counts as success, so false means only a failed start.
    if (!options.metrics)
        return true;
    QString error;
    QString detail;
    if (!monitor.serveWeb(*options.metrics, options.webConfig, &error, &detail)) {
        WriteMessageLines(QStringLiteral("A --metrics kiszolgáló nem indítható: %1").arg(error), detail);
        return false;
    }
    if (const std::optional<QString> warning = OpenServerWarning(*options.metrics, options.webConfig))
        WriteMessageLines(*warning, QString());
    return true;
}
