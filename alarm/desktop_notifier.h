#pragma once

#include "alarm/alarm_change.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

// Tells each change as a desktop notification, through the freedesktop
// notification service on the session bus. Nothing here waits on the bus:
// the socket is opened on a thread of its own, the bus's greeting and every
// notice are calls sent without waiting, their answers coming through the
// event loop. So a silent or missing bus or service never holds up a poll or
// the window, nor the end of the process.
//
// A bus that does not take the connection within AnswerMs, one that is lost,
// and a service that leaves a notice unanswered for AnswerMs are said once
// on the messages file; from then on the bus is left alone and the notices
// are dropped. A bus that answers that there is no service gets every later
// notice still (a desktop may start its service after the monitor), but is
// said only once too. Notices waiting for the connection or for their
// answers are at most a poll's worth; more are dropped.
class DesktopNotifier final : public QObject {
    Q_OBJECT
public:
    // Connects, in the background, to the session bus that the environment's
    // DBUS_SESSION_BUS_ADDRESS names at the time (the system's own default
    // without it).
    explicit DesktopNotifier(std::FILE* messages = stderr, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // Returns at once, whatever the bus does.
    void notify(const AlarmChange& change);

    // The notices handed to the bus so far.
    int sent() const { return sent_; }
    // Whether the bus has answered its greeting (and not been given up on).
    bool busAnswers() const { return state_ == State::Ready; }

    // How long the bus has to take the connection, and the service to answer
    // a notice.
    static constexpr int AnswerMs = 5000;

signals:
    // The bus answered its greeting: it is there and alive, so whatever else
    // asks it something (the tray icon) gets its answer too.
    void busAnswered();
    // Once for every Notify: the service took the notice (true), or it
    // failed, went unanswered or was dropped (false).
    void answered(bool ok);

private:
    struct Connector;
    enum class State { Connecting, Ready, GivenUp };

    void connected();
    void send(const AlarmChange& change);
    void giveUp(const QString& why);
    void tellUnavailableOnce(const QString& why);

    QString name_;
    std::shared_ptr<Connector> connector_;
    QDBusConnection bus_;
    QTimer connectTimeout_;
    State state_ = State::Connecting;
    QDBusPendingCallWatcher* hello_ = nullptr;
    std::vector<AlarmChange> waiting_;           // told before the bus answered
    std::vector<QDBusPendingCallWatcher*> calls_;   // notices the service has not answered yet
    std::FILE* messages_;
    int sent_ = 0;
    bool told_ = false;
};
