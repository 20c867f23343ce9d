/*
 * Starts the web server from the command line's options and later swaps its configuration without
 * stopping the program. Both functions do nothing when no metrics address was given, and both end
 * by warning when OpenServerWarning has something to say about the configuration just taken.
 */
#include "app/service/web_serving.h"

#include "web/web_endpoint.h"
#include "webface/web_face.h"

#include "core/message_detail.h"

bool ServeWebIfAsked(WebFace& web, const CommandLineOptions& options)
{
    // Not being asked to serve is a success, so false means only that listening failed.
    if (!options.metrics)
        return true;
    QString error;
    QString detail;
    if (!web.listen(*options.metrics, options.webConfig, &error, &detail)) {
        WriteMessageLines(QStringLiteral("A --metrics kiszolgáló nem indítható: %1").arg(error), detail);
        return false;
    }
    if (const std::optional<QString> warning = OpenServerWarning(*options.metrics, options.webConfig))
        WriteMessageLines(*warning, QString());
    return true;
}

void ReloadWebConfigIfAsked(WebFace& web, const CommandLineOptions& options)
{
    if (!options.metrics || options.webConfigFile.isEmpty())
        return;
    const WebConfigReading reading = ReadWebConfig(options.webConfigFile);
    QString error = reading.error;
    // Without a configuration reconfigure is not called and the reading's error stands; otherwise
    // reconfigure can fill in its own.
    if (!reading.config || !web.reconfigure(reading.config, &error)) {
        WriteMessageLines(QStringLiteral("A --web-config fájl újraolvasása nem sikerült, a korábbi beállítás marad "
                                         "érvényben: %1")
                              .arg(error),
                          QStringLiteral("Fájl: %1. Javítsa ki, majd küldjön újra SIGHUP jelet.")
                              .arg(options.webConfigFile));
        return;
    }
    WriteMessageLines(QStringLiteral("A --web-config fájl újraolvasva: %1").arg(options.webConfigFile), QString());
    // Judged by the new reading, because options is const and still holds the earlier
    // configuration.
    if (const std::optional<QString> warning = OpenServerWarning(*options.metrics, reading.config))
        WriteMessageLines(*warning, QString());
}
