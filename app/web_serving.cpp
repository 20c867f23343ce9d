#include "app/web_serving.h"

#include "monitor/monitor.h"
#include "web/web_endpoint.h"

#include <cstdio>

namespace {

void WriteLine(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

bool ServeWebIfAsked(Monitor& monitor, const CommandLineOptions& options)
{
    if (!options.metrics)
        return true;
    QString error;
    if (!monitor.serveWeb(*options.metrics, options.webConfig, &error)) {
        WriteLine(QStringLiteral("A --metrics kiszolgáló nem indítható: %1").arg(error));
        return false;
    }
    if (const std::optional<QString> warning = OpenServerWarning(*options.metrics, options.webConfig))
        WriteLine(*warning);
    return true;
}
