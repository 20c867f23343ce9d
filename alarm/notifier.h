#pragma once

#include "alarm/notification_channel.h"
#include "alarm/notification_text.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// How the notifier waits and queues. A test shortens the waits.
struct NotifierOptions {
    // One attempt, from the connection to the server's last answer.
    int attemptTimeoutMs = 20000;
    // The waits before each further attempt after a transient failure; the
    // notification has finally failed when they are used up (some 8
    // minutes by default).
    std::vector<int> retryDelaysMs{10000, 30000, 60000, 120000, 300000};
    // Notifications waiting (each channel's counted apart); past it the
    // oldest gives way, and that is told.
    std::size_t maxWaiting = 200;
};

// Sends every notification through every channel on a thread of its own,
// one attempt at a time, so neither the window nor a poll ever waits on a
// mail server. Transient failures are tried again after the options' waits;
// a notification that finally fails, or is pushed out of a full queue, is
// told by a signal: none is lost without a word. Signals come on the
// thread the notifier lives on.
class Notifier final : public QObject {
    Q_OBJECT
public:
    explicit Notifier(NotifierOptions options = {}, QObject* parent = nullptr);
    ~Notifier() override;

    // The channels to send through from now on. Notifications waiting for a
    // channel that is no longer there are dropped, and told.
    void setChannels(std::vector<NotificationChannel> channels);
    // Other waits from the next attempt on (the settings were read again).
    void setTiming(int attemptTimeoutMs, std::vector<int> retryDelaysMs);
    // The names and servers of the channels, for whoever shows them.
    std::vector<std::pair<QString, QString>> channels() const;
    bool hasChannels() const;

    // Queues the notification on every channel that has someone to tell.
    void notify(const NotificationText& text);
    // One attempt now (after what is being sent) on the named channel,
    // without retries: the test button. Told by Delivered or Failed with
    // test set; a channel that is not there fails at once.
    void sendTest(const QString& channel, const NotificationText& text);
    // The same through a channel not (yet) among the set ones: the dialog's
    // values before they are saved. Told under the channel's name.
    void sendTest(const NotificationChannel& channel, const NotificationText& text);

    std::size_t waiting() const;

signals:
    void delivered(const QString& channel, const QString& server, bool test);
    // A notification finally failed: no more attempts.
    void failed(const QString& channel, const QString& server, const QString& cause, bool test);
    // An attempt failed and another follows after delayMs.
    void retrying(const QString& channel, const QString& server, const QString& cause, int delayMs);
    // A notification never sent: the queue was full or its channel went.
    void dropped(const QString& channel, const QString& subject, const QString& why);

private:
    using Clock = std::chrono::steady_clock;
    struct Job {
        QString channel;
        NotificationText text;
        bool test = false;
        std::optional<NotificationChannel> own;   // a test's channel of its own
        std::size_t attempt = 0;
        Clock::time_point due;
        std::uint64_t order = 0;
    };
    void run();
    void post(std::function<void()> tell);

    NotifierOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<NotificationChannel> channels_;
    std::deque<Job> jobs_;
    std::uint64_t nextOrder_ = 0;
    std::atomic_bool stopping_{false};
    std::thread thread_;
};
