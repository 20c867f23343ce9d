/*
 * Ties a running monitor to an HTTP endpoint. A successful listen stores the endpoint and calls
 * follow, which installs the callbacks the API uses, copies the monitor's present state to the
 * board and the metrics, and then connects signals that keep both up to date. Page and metrics
 * data is thus pushed as it changes, while alarms, silences and events for the API are fetched
 * from the monitor on request. The small update methods serve both the first fill and the later
 * signals, and need endpoint_ to be set.
 */
#include "webface/web_face.h"

#include "alarm/alarm_tracker.h"
#include "core/text_encoding.h"
#include "metrics/alarm_metrics.h"
#include "monitor/monitor.h"
#include "storage/database_event_source.h"
#include "web/alarm_api.h"
#include "web/web_endpoint.h"

#include <QHostAddress>

// All three references are kept, not copied, so the monitor and both clocks must outlive this
// object. Nothing is served until listen succeeds.
WebFace::WebFace(Monitor& monitor, const Clock& wall, const MonotonicClock& monotonic, QObject* parent)
    : QObject(parent), monitor_(monitor), wall_(wall), monotonic_(monotonic)
{
}

// Defined here because the header only forward-declares WebEndpoint, and the unique_ptr needs the
// complete type to delete it.
WebFace::~WebFace() = default;

bool WebFace::listen(const ListenAddress& where, const std::optional<WebConfig>& config, QString* error,
                     QString* detail)
{
    // A second successful listen would run follow again and connect every signal twice, so each
    // device turn would reach the metrics two times.
    if (serving_) {
        if (error)
            *error = QStringLiteral("a webes kiszolgáló már fut");
        return false;
    }
    // The endpoint stays local until it listens. On failure it is destroyed here and no member has
    // changed, so listen can be tried again.
    auto endpoint = std::make_unique<WebEndpoint>(monitor_.historySource());
    if (!endpoint->listen(where, config, error, detail))
        return false;
    endpoint_ = std::move(endpoint);
    serving_ = true;
    tls_ = config && config->hasTls();
    const QHostAddress host = where.address;
    // An IPv6 address has colons of its own, so brackets set it apart from the port.
    const QString shownHost = host.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                                  : host.toString();
    address_ = shownHost + QLatin1Char(':') + QString::number(endpoint_->port());
    follow();
    return true;
}

bool WebFace::reconfigure(const std::optional<WebConfig>& config, QString* error)
{
    if (!endpoint_) {
        if (error)
            *error = QStringLiteral("nem fut webes kiszolgáló");
        return false;
    }
    // The endpoint object itself stays the same, so the callbacks and signal connections made in
    // follow remain valid.
    if (!endpoint_->reconfigure(config, error))
        return false;
    return true;
}

quint16 WebFace::port() const
{
    return endpoint_ ? endpoint_->port() : 0;
}

QString WebFace::address() const
{
    return endpoint_ ? address_ : QString();
}

void WebFace::follow()
{
    // The lambdas below capture these references, two of them into the endpoint. Replacing
    // endpoint_ after this point would leave them dangling.
    Monitor& monitor = monitor_;
    PollMetrics& metrics = endpoint_->metrics();
    StatusBoard& board = endpoint_->board();

    metrics.setNotifications(monitor.notificationCounts());
    // The result goes straight to done, which the monitor's event source calls when it has the
    // JSON; nothing here waits for it.
    endpoint_->setEventsReader([&monitor](qint64 from, qint64 to, const QString& host, int limit,
                                          std::function<void(QByteArray)> done) {
        monitor.events().read(EventQuery{from, to, host, limit}, std::move(done));
    });
    // The page's and the API's acknowledgements and silences are the
    // monitor's commands; what they show is asked of it when a request
    // comes, so an answer is never older than the monitor's state.
    AlarmActions actions;
    actions.problems = [&monitor] { return monitor.alarmProblems(); };
    actions.silences = [&monitor] { return monitor.silences(); };
    actions.lineOf = [&monitor](const Silence& silence) { return monitor.silencedDevice(silence) + 1; };
    actions.silenced = [&monitor](const AlarmChange& change) { return monitor.isSilenced(change); };
    actions.acknowledge = [&monitor](const QString& id, const QString& who, const QString& comment) {
        return monitor.acknowledgeAlarm(id, who, comment);
    };
    actions.silence = [&monitor](const QString& device, qint64 seconds, const QString& who, const QString& reason) {
        return monitor.silence(device, seconds, who, reason);
    };
    actions.endSilence = [&monitor](const QString& device, const QString& who) {
        return monitor.endSilence(device, who);
    };
    endpoint_->setAlarmActions(std::move(actions));
    updateSilenceMetrics();
    metrics.setMonitorName(monitor.instanceName());
    board.setMonitorName(monitor.instanceName());
    // The page shows the countdown: its seconds are told.
    monitor.setCountdownShown(true);

    // The page shows what the window shows: it follows the same signals,
    // from what they have told so far.
    configureBoard();
    // rowChanged tells only of later changes, so the rows as they stand are copied once.
    for (int row = 0; row < TableSize; ++row)
        board.setRow(row, monitor.row(row));
    board.setCountdown(monitor.secondsLeft());
    // The pollStarted signal of a poll already under way has gone by, so the board is told of it
    // here.
    if (monitor.isPolling())
        board.pollStarted();
    metrics.setLabels(monitor.deviceLabels());
    showLimits();

    // Passing this as the context object makes Qt drop the connections when this object is
    // destroyed.
    connect(&monitor, &Monitor::configured, this, &WebFace::configureBoard);
    connect(&monitor, &Monitor::labelsChanged, this, [this, &metrics, &monitor] {
        metrics.setLabels(monitor.deviceLabels());
        configureBoard();
    });
    connect(&monitor, &Monitor::rowChanged, this,
            [&board](int row, const GridRow& contents) { board.setRow(row, contents); });
    connect(&monitor, &Monitor::recordWritten, this, [&board, &metrics](const DeviceTurn& turn) {
        metrics.turnEnded(turn);
        board.turnEnded(turn);
    });
    connect(&monitor, &Monitor::countdownChanged, this, [&board](qint64 left) { board.setCountdown(left); });
    connect(&monitor, &Monitor::pollStarted, this, [this, &board, &metrics] {
        metrics.pollStarted(wall_.now());
        // The start is kept from the monotonic clock because the wall clock can be set while a
        // poll runs, which would distort the duration. The wall time above only says when the poll
        // began.
        pollStartedAt_ = monotonic_.elapsedMs();
        board.pollStarted();
    });
    connect(&monitor, &Monitor::pollFinished, this, [this, &board, &metrics](const QDateTime& at) {
        metrics.pollFinished(at);
        // Milliseconds become seconds with their fraction: a start at 5000 and an end at 7500 give
        // 2.5.
        metrics.setPollDuration(double(monotonic_.elapsedMs() - pollStartedAt_) / 1000.0);
        // /metrics gives the alarms as of the same poll as its readings.
        updateAlarmMetrics();
        board.pollFinished(at);
    });
    // The limits may have changed with the states (a reload).
    connect(&monitor, &Monitor::alarmStatesChanged, this, &WebFace::showLimits);
    // New limits from the dialog are on /metrics at once.
    connect(&monitor, &Monitor::alarmRulesChanged, this, &WebFace::updateAlarmMetrics);
    connect(&monitor, &Monitor::silencesChanged, this, &WebFace::updateSilenceMetrics);
    connect(&monitor, &Monitor::notificationCountsChanged, this,
            [&metrics](const NotificationCounts& counts) { metrics.setNotifications(counts); });
    connect(&monitor, &Monitor::instanceNameChanged, this, [&board, &metrics](const QString& name) {
        metrics.setMonitorName(name);
        board.setMonitorName(name);
    });
}

// Runs at the start and again whenever the configuration or the labels change. The hosts are
// gathered anew in configuration order, and the labels are set after configure each time.
void WebFace::configureBoard()
{
    std::vector<Text> hosts;
    for (const DeviceAddress& device : monitor_.config().devices)
        hosts.push_back(device.host);
    StatusBoard& board = endpoint_->board();
    board.configure(hosts, monitor_.config().pollPeriodTicks);
    board.setLabels(monitor_.deviceLabels());
}

void WebFace::updateAlarmMetrics()
{
    std::vector<QString> hosts;
    // The metrics get the hosts as decoded text, unlike the board, which is handed the raw bytes.
    for (const DeviceAddress& device : monitor_.config().devices)
        hosts.push_back(DisplayText(device.host));
    endpoint_->metrics().setAlarms(AlarmMetricsOf(monitor_.alarmTracker(), hosts));
}

void WebFace::updateSilenceMetrics()
{
    // The list is built afresh from the monitor's current silences, so one the monitor no longer
    // holds is absent from what is sent. Each pair is a host and the time its silence ends.
    std::vector<std::pair<QString, qint64>> ends;
    for (const Silence& silence : monitor_.silences())
        ends.emplace_back(silence.host, silence.until);
    endpoint_->metrics().setSilences(std::move(ends));
}

void WebFace::showLimits()
{
    const AlarmTracker* alarms = monitor_.alarmTracker();
    // The monitor may have no alarm tracker; the board then gets an empty list instead of keeping
    // limits from before.
    endpoint_->board().setLimits(alarms ? alarms->limits() : std::vector<AlarmLimit>{});
}
