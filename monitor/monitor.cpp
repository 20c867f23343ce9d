#include "monitor/monitor.h"

#include "alarm/alarm_command.h"
#include "alarm/alarm_watch.h"
#include "config/config_files.h"
#include "log/daily_log.h"
#include "log/log_format.h"
#include "metrics/metrics_endpoint.h"
#include "polling/poll_engine.h"
#include "polling/reading_history.h"
#include "polling/row_builder.h"
#include "snmp/snmp_devices.h"

Monitor::Monitor(PathBytes folder, const Clock& wall, const MonotonicClock& monotonic, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), wall_(wall), monotonic_(monotonic),
      ownQueries_(std::make_unique<SnmpDevices>())
{
    build(*ownQueries_);
}

Monitor::Monitor(PathBytes folder, const Clock& wall, const MonotonicClock& monotonic, DeviceQueries& queries,
                 QObject* parent)
    : QObject(parent), folder_(std::move(folder)), wall_(wall), monotonic_(monotonic)
{
    build(queries);
}

Monitor::~Monitor()
{
    // The engine cancels what it still waits for on the channels it was
    // given, so it goes before them.
    engine_.reset();
}

void Monitor::build(DeviceQueries& queries)
{
    engine_ = std::make_unique<PollEngine>(queries, wall_);
    log_ = std::make_unique<DailyLog>(folder_, wall_);
    alarms_ = std::make_unique<AlarmWatch>();
    history_ = std::make_unique<ReadingHistory>();

    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &Monitor::onTick);

    engine_->SetRecordsWriter([this](std::span<const DeviceTurn> turns) { return writeRecords(turns); });
    connect(engine_.get(), &PollEngine::RecordFailed, this, &Monitor::onRecordFailed);
    connect(engine_.get(), &PollEngine::RowReady, this, &Monitor::onRowReady);
    connect(engine_.get(), &PollEngine::RecordReady, this, &Monitor::onRecordReady);
    connect(engine_.get(), &PollEngine::DeviceError, this, &Monitor::deviceError);
    connect(engine_.get(), &PollEngine::PollFinished, this, &Monitor::onPollFinished);
    connect(alarms_.get(), &AlarmWatch::Changed, this, &Monitor::alarmChanged);
    connect(alarms_.get(), &AlarmWatch::StatesChanged, this, [this] {
        refreshAlarmColours();
        emit alarmStatesChanged();
    });
    for (GridRow& row : rows_)
        row = GridRow{};
    shown_ = rows_;
}

bool Monitor::start()
{
    const ConfigReading reading = ReadConfiguration(folder_);
    if (!reading.errors.empty()) {
        QStringList messages;
        for (const ConfigError& error : reading.errors)
            messages << error.message;
        // Today's file is made even so, as at every start.
        log_->CreateTodaysFile();
        fail(messages);
        return false;
    }
    applyConfig(reading.config);
    // A limits file never stops monitoring: its faults are told, and the
    // limits that could be read stand.
    if (const std::optional<QString> warningText = alarms_->Load(folder_))
        emit warning(*warningText);
    running_ = true;
    tick_.start();
    log_->CreateTodaysFile();
    return true;
}

void Monitor::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    running_ = false;
    tick_.stop();
    engine_->Stop();
}

bool Monitor::reload()
{
    if (stopped_)
        return false;
    const ConfigReading reading = ReadConfiguration(folder_);
    if (!reading.errors.empty()) {
        for (const ConfigError& error : reading.errors)
            emit warning(error.message);
        return false;
    }
    if (const std::optional<QString> warningText = alarms_->Load(folder_))
        emit warning(*warningText);
    if (engine_->IsPolling())
        pendingConfig_ = reading.config;
    else
        applyConfig(reading.config);
    return true;
}

void Monitor::applyConfig(const MonitorConfig& config)
{
    const bool devicesChanged = config.devices != config_.devices;
    config_ = config;
    engine_->SetDevices(config_.devices);
    if (devicesChanged) {
        // Rows of lines that changed start blank; the next poll fills them.
        for (std::size_t row = 1; row < rows_.size(); ++row)
            rows_[row] = GridRow{};
        answering_.fill(std::nullopt);
    }
    emit configured(static_cast<int>(config_.devices.size()));
    rows_[0] = HeadingRow(config_.captions);
    for (int row = 0; row < TableSize; ++row) {
        if (row > 0 && !devicesChanged)
            continue;
        shown_[static_cast<std::size_t>(row)] = row == 0 ? rows_[0] : shownRow(row - 1);
        emit rowChanged(row, shown_[static_cast<std::size_t>(row)]);
    }
}

void Monitor::onTick()
{
    // A tick that comes while a poll runs (queued before the timer stopped)
    // starts nothing.
    if (engine_->State() != PollState::Counting || stopped_)
        return;
    ++tickCount_;
    emit countdownChanged(qint64(config_.pollPeriodTicks) - tickCount_);
    if (tickCount_ < config_.pollPeriodTicks)
        return;
    tick_.stop();
    pollStartedAt_ = monotonic_.ElapsedMs();
    emit pollStarted(static_cast<int>(config_.devices.size()));
    if (metrics_)
        metrics_->Metrics().PollStarted(wall_.Now());
    engine_->StartPoll();
}

void Monitor::onRowReady(int device, const GridRow& contents)
{
    const int row = device + 1;
    if (row <= 0 || row >= TableSize)
        return;
    rows_[static_cast<std::size_t>(row)] = contents;
    // The alarm colours of a row come with its turn's alarms, when its
    // record is written; until then it keeps the marks it had.
    shown_[static_cast<std::size_t>(row)] = shownRow(device);
    emit rowChanged(row, shown_[static_cast<std::size_t>(row)]);
}

PollEngine::RecordsWritten Monitor::writeRecords(std::span<const DeviceTurn> turns)
{
    DailyLog::Written written = log_->WriteRecords(turns);
    // Told once the records before the failed one are told as written.
    recordFailure_ = std::move(written.failure);
    return {written.turns, recordFailure_.has_value()};
}

void Monitor::onRecordFailed()
{
    if (!recordFailure_)
        return;
    const QString failure = *recordFailure_;
    recordFailure_.reset();
    fail({failure, LogUnreachableMessage});
}

void Monitor::onRecordReady(const DeviceTurn& turn)
{
    history_->Record(turn);
    if (metrics_)
        metrics_->Metrics().TurnEnded(turn);
    const auto index = static_cast<std::size_t>(turn.device);
    if (index < answering_.size() && answering_[index] != turn.answered) {
        answering_[index] = turn.answered;
        emit deviceStateChanged(turn.device, turn.answered);
    }
    emit recordWritten(turn);
    alarms_->TurnEnded(turn);
}

void Monitor::onPollFinished(const QDateTime& at)
{
    if (metrics_) {
        metrics_->Metrics().PollFinished(at);
        metrics_->Metrics().SetPollDuration(double(monotonic_.ElapsedMs() - pollStartedAt_) / 1000.0);
    }
    // Counted from zero again, before the timer runs again.
    tickCount_ = 0;
    if (pendingConfig_) {
        applyConfig(*pendingConfig_);
        pendingConfig_.reset();
    }
    if (!stopped_)
        tick_.start();
    emit pollFinished(at);
}

void Monitor::fail(const QStringList& messages)
{
    // Stopped first, so nothing polls on while the messages are read.
    stop();
    for (const QString& message : messages)
        emit fatalMessage(message);
}

void Monitor::setAlarmLimits(const std::optional<std::vector<AlarmLimit>>& limits)
{
    alarms_->SetLimits(limits);
}

void Monitor::setAlarmProgram(const QString& program)
{
    alarmCommand_.reset();
    if (program.isEmpty())
        return;
    alarmCommand_ = std::make_unique<AlarmCommand>(program);
    connect(this, &Monitor::alarmChanged, alarmCommand_.get(), &AlarmCommand::Run);
}

bool Monitor::serveMetrics(const MetricsAddress& where, QString* error)
{
    auto metrics = std::make_unique<MetricsEndpoint>();
    if (!metrics->Listen(where)) {
        if (error)
            *error = metrics->ErrorText();
        return false;
    }
    metrics_ = std::move(metrics);
    return true;
}

quint16 Monitor::metricsPort() const
{
    return metrics_ ? metrics_->Port() : 0;
}

bool Monitor::isPolling() const
{
    return engine_->IsPolling();
}

const GridRow& Monitor::row(int row) const
{
    static const GridRow blank{};
    if (row < 0 || row >= TableSize)
        return blank;
    return shown_[static_cast<std::size_t>(row)];
}

bool Monitor::alarmsEnabled() const
{
    return alarms_->Enabled();
}

std::vector<AlarmChange> Monitor::alarmProblems() const
{
    return alarms_->Enabled() ? alarms_->Tracker().Problems() : std::vector<AlarmChange>{};
}

void Monitor::setReceiveTimeout(int ms)
{
    if (ownQueries_)
        ownQueries_->SetReceiveTimeout(ms);
}

GridRow Monitor::shownRow(int device) const
{
    const int row = device + 1;
    GridRow shown = rows_[static_cast<std::size_t>(row)];
    if (!alarms_->Enabled())
        return shown;
    // Only the values of a device that answered are marked: a failure row
    // never is.
    for (int column = 0; column < GridColumns; ++column) {
        CellStyle& style = shown.styles[static_cast<std::size_t>(column)];
        if (style != CellStyles::Normal)
            continue;
        switch (alarms_->Tracker().CellLevel(column, row)) {
        case AlarmLevel::High:
            style = CellStyles::AlarmHigh;
            break;
        case AlarmLevel::Low:
            style = CellStyles::AlarmLow;
            break;
        default:
            break;
        }
    }
    return shown;
}

void Monitor::refreshAlarmColours()
{
    for (int row = 1; row < TableSize; ++row) {
        const GridRow shown = shownRow(row - 1);
        if (shown == shown_[static_cast<std::size_t>(row)])
            continue;
        shown_[static_cast<std::size_t>(row)] = shown;
        emit rowChanged(row, shown);
    }
}
