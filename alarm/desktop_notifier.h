#pragma once

#include "alarm/alarm_change.h"

#include <QDBusConnection>
#include <QObject>

#include <cstdio>

// Tells each change as a desktop notification, through the freedesktop
// notification service on the session bus. The calls are sent without
// waiting: their answers come through the event loop, so a slow or missing
// service never holds up a poll. Without a bus or a service the monitor runs
// on; that is said once on standard error, and the notices are dropped.
class DesktopNotifier final : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(const QDBusConnection& bus, std::FILE* messages = stderr, QObject* parent = nullptr);

    void Notify(const AlarmChange& change);

    int Sent() const { return sent_; }

signals:
    // The service answered a notice, or failed to.
    void Answered(bool ok);

private:
    void TellUnavailableOnce(const QString& why);

    QDBusConnection bus_;
    std::FILE* messages_;
    int sent_ = 0;
    bool told_ = false;
};
