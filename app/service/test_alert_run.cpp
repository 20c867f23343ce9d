/*
 * Reads the folder's notification settings, sets up their channels and delivers one test text
 * through each in turn. Faults of the settings and of the setup are gathered in problems, delivery
 * results in report. Either kind of failure makes the exit status ExitFailure, but neither stops
 * the remaining channels from being tried.
 */
#include "app/service/test_alert_run.h"

#include "alarm/notification_channel.h"
#include "alarm/notification_settings.h"
#include "alarm/notification_text.h"
#include "app/service/command_line.h"
#include "core/message_detail.h"

#include <QDateTime>

TestAlertOutcome RunTestAlert(const PathBytes& folder, int timeoutMs)
{
    TestAlertOutcome outcome;
    const NotificationSettings settings = ReadNotificationSettings(folder);
    // A time-out in the settings wins over the argument, which stands only when they give none.
    timeoutMs = settings.timing.attemptTimeoutMs.value_or(timeoutMs);
    for (const QString& problem : settings.problems)
        outcome.problems += problem + u'\n';
    const ChannelSetup setup = SetUpChannels(settings, folder);
    for (const ChannelProblem& problem : setup.problems)
        outcome.problems += MessageLines(problem.text, problem.detail);
    // Settings with faults count as configured: the faults are already listed, and the text about
    // absent sections would contradict them.
    const bool configured = settings.mail || settings.webhook || !settings.problems.isEmpty();
    if (!configured) {
        outcome.problems += QStringLiteral("Nincs beállított értesítési csatorna: a %1 beallitasok.ini fájljában "
                                           "nincs [email] vagy [webhook] rész.\n")
                                .arg(folder.display());
        outcome.status = ExitFailure;
        return outcome;
    }
    // A channel that could not even be set up has not delivered.
    bool all = setup.problems.empty() && settings.problems.isEmpty();
    const NotificationText text = TestNotification(QDateTime::currentDateTime());
    for (const NotificationChannel& channel : setup.channels) {
        const DeliveryOutcome sent = Deliver(channel, text, timeoutMs);
        if (sent.delivered) {
            outcome.report += QStringLiteral("%1 (%2): kiment\n").arg(channel.name, channel.server);
        } else {
            // One failure settles the status, yet the loop goes on so that every channel gets its
            // line.
            all = false;
            outcome.report += QStringLiteral("%1 (%2): nem ment ki: %3\n").arg(channel.name, channel.server, sent.cause);
        }
    }
    outcome.status = all ? ExitOk : ExitFailure;
    return outcome;
}
