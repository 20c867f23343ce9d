#pragma once

#include "alarm/notification_settings.h"
#include "alarm/notification_text.h"
#include "core/path_bytes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <vector>

// A channel ready to send: its settings with its secret read. The secret
// stays in here; `server` (host:port, never a webhook's path or query) is
// what every message names.
struct NotificationChannel {
    enum class Kind { Mail, Webhook };
    Kind kind = Kind::Mail;
    QString name;            // "email" or "webhook", the metrics' channel label
    QString server;          // "smtp.example.com:587", "hooks.slack.com:443"
    MailChannelSettings mail;
    QByteArray password;     // empty without AUTH
    WebhookChannelSettings webhook;
    QByteArray url;
};

// A fault found while the channels are set up: a message and its detail
// (the file, the cause, what to do), told at start rather than at the first
// alarm. The channel concerned is left out.
struct ChannelProblem {
    QString text;
    QString detail;
};

struct ChannelSetup {
    std::vector<NotificationChannel> channels;
    std::vector<ChannelProblem> problems;
};

// The channels of the settings, their secrets read from files or systemd
// credentials (core/secret_file.h) relative to the working folder.
ChannelSetup SetUpChannels(const NotificationSettings& settings, const PathBytes& folder);

// How one attempt went.
struct DeliveryOutcome {
    bool delivered = false;
    // Worth another attempt later: a refused connection, a time-out, a name
    // that did not resolve, SMTP 4xx, HTTP 429 and 5xx.
    bool transient = false;
    // Why not, in Hungarian: the server's answer, the host:port refused, the
    // certificate that did not verify. Never the secret.
    QString cause;
};

// One attempt through libcurl, taking at most timeoutMs. Blocks: run it on
// a thread of its own, never the user interface's. A set `abort` ends the
// attempt early (the program is closing).
DeliveryOutcome Deliver(const NotificationChannel& channel, const NotificationText& text, int timeoutMs,
                        const std::atomic_bool* abort = nullptr);

// Whether the notification goes through the channel at all: a mail of a
// warning has nobody to go to when only "cimzettek_kritikus" is given.
bool HasRecipients(const NotificationChannel& channel, const NotificationText& text);
