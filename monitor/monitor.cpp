/*
 * Runs the polling of the devices in a configuration folder and passes each turn on to the log,
 * the database, the history, the alarms and the notifications. The cadence says when a poll is
 * due, the engine carries it out, and its signals lead through the rows and records to the end of
 * the poll, where the turns are stored and a configuration that waited is applied. Rows are kept
 * twice: rows_ as the engine gave them and shown_ as last told, with the user's names and alarm
 * colours. Stopping is final: stopped_ blocks later polls and reloads.
 */
#include "monitor/monitor.h"

#include "alarm/alarm_command.h"
#include "alarm/alarm_id.h"
#include "alarm/alarm_text.h"
#include "alarm/alarm_watch.h"
#include "config/config_files.h"
#include "config/monitor_name.h"
#include "core/message_detail.h"
#include "core/text_encoding.h"
#include "log/daily_log.h"
#include "log/log_format.h"
#include "monitor/silence_keeper.h"
#include "polling/history_source.h"
#include "polling/poll_engine.h"
#include "polling/reading_history.h"
#include "polling/row_builder.h"
#include "snmp/snmp_devices.h"

#include "storage/measurement_store.h"
#include "storage/database_history_source.h"
#include "storage/database_event_source.h"
#include "storage/store_file.h"
#include "storage/store_settings.h"
#include "storage/turn_record.h"

#include <algorithm>
#include <utility>

// The monitor owns the channel here, and only in this case does setReceiveTimeout have something
// to act on.
Monitor::Monitor(PathBytes folder, const Clock& wall, const MonotonicClock& monotonic, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), wall_(wall), monotonic_(monotonic),
      ownQueries_(std::make_unique<SnmpDevices>()), cadence_(monotonic)
{
    build(*ownQueries_);
}

// The caller keeps the ownership of queries, which must outlive the monitor because the engine
// cancels its requests there when it is destroyed.
Monitor::Monitor(PathBytes folder, const Clock& wall, const MonotonicClock& monotonic, DeviceQueries& queries,
                 QObject* parent)
    : QObject(parent), folder_(std::move(folder)), wall_(wall), monotonic_(monotonic), cadence_(monotonic)
{
    build(queries);
}

Monitor::~Monitor()
{
    // The engine cancels what it still waits for on the channels it was
    // given, so it goes before them.
    engine_.reset();
    // What waits for the database is written now if it can be.
    store_.reset();
    // An attempt under way is ended; what still waits is lost with the
    // program, as a queued alarm program run is.
    notifier_.reset();
}

void Monitor::build(DeviceQueries& queries)
{
    engine_ = std::make_unique<PollEngine>(queries, wall_);
    log_ = std::make_unique<DailyLog>(folder_, wall_);
    alarms_ = std::make_unique<AlarmWatch>(&monotonic_);
    history_ = std::make_unique<ReadingHistory>();
    // The source refers to the history object, so whoever replaces one must replace the other;
    // setKeepsHistory does.
    historySource_ = std::make_unique<DatabaseHistorySource>(*history_);
    eventSource_ = std::make_unique<DatabaseEventSource>();
    makeSilences();

    // A wake that comes while a poll runs, or after the end, starts nothing.
    cadence_.setReady([this] { return engine_->state() == PollState::Counting && !stopped_; });
    connect(&cadence_, &PollCadence::pollDue, this, &Monitor::startPoll);
    connect(&cadence_, &PollCadence::countdownChanged, this, &Monitor::countdownChanged);
    // Silences are looked at whenever the cadence wakes: every second of the
    // countdown, and before each poll.
    connect(&cadence_, &PollCadence::countdownChanged, this, [this] { checkSilences(); });

    engine_->setRecordsWriter([this](std::span<const DeviceTurn> turns) { return writeRecords(turns); });
    connect(engine_.get(), &PollEngine::recordFailed, this, &Monitor::onRecordFailed);
    connect(engine_.get(), &PollEngine::rowReady, this, &Monitor::onRowReady);
    connect(engine_.get(), &PollEngine::recordReady, this, &Monitor::onRecordReady);
    connect(engine_.get(), &PollEngine::pollFinished, this, &Monitor::onPollFinished);
    // The device's local name and place are added here, once, so everything connected to
    // alarmChanged gets the same labelled change.
    connect(alarms_.get(), &AlarmWatch::changed, this,
            [this](const AlarmChange& change) { emit alarmChanged(labelled(change)); });
    // Qt calls slots in the order they were connected. This one comes before those of the notifier
    // and the alarm program, so the change goes to the store before either acts on it.
    connect(this, &Monitor::alarmChanged, this, &Monitor::recordAlarmChange);
    connect(this, &Monitor::deviceStatusChanged, this, [this](const DeviceStatus& status) {
        // Only going silent and coming back are stored. A device that is silent at its first turn
        // gives device_silent; one that answers at its first turn has no previous state and gives
        // nothing. Silent to Failing counts as back too.
        const bool silent = status.state == DeviceState::Silent;
        const bool back = status.previous == DeviceState::Silent && !silent;
        if (!silent && !back)
            return;
        StoredEvent event;
        event.kind = silent ? QStringLiteral("device_silent") : QStringLiteral("device_back");
        event.line = status.device;
        event.host = DisplayText(status.host);
        event.name = DisplayText(status.name);
        recordEvent(event);
    });
    connect(alarms_.get(), &AlarmWatch::limitRefused, this,
            [this](const QString& text) { emit warning(text, QString()); });
    // The rows are refreshed before the signal is passed on, so a listener that reads row() finds
    // the new colours.
    connect(alarms_.get(), &AlarmWatch::statesChanged, this, [this] {
        refreshAlarmColours();
        emit alarmStatesChanged();
    });
    for (GridRow& row : rows_)
        row = GridRow{};
    shown_ = rows_;
}

const HistorySource& Monitor::historySource() const
{
    return *historySource_;
}

void Monitor::setKeepsHistory(bool keeps)
{
    if (keeps == keepsHistory())
        return;
    // The source refers to the history, so it has to go before the history is replaced or dropped.
    historySource_.reset();
    history_ = keeps ? std::make_unique<ReadingHistory>() : nullptr;
    historySource_ =
        history_ ? std::make_unique<DatabaseHistorySource>(*history_) : std::make_unique<DatabaseHistorySource>();
    // A new source knows nothing of the old one's setup, so it gets the addresses and, once
    // openStore has set the file, the database again.
    historySource_->setAddresses(config_.devices);
    // storeFile_ is empty until openStore runs, which then sets the database on whatever source is
    // in place.
    if (!storeFile_.isEmpty())
        historySource_->setDatabase(storeFile_);
}

bool Monitor::start()
{
    const ConfigReading reading = ReadConfiguration(folder_);
    if (!reading.errors.empty()) {
        std::vector<Message> messages;
        for (const ConfigError& error : reading.errors)
            messages.push_back({error.message, ConfigErrorDetail(error)});
        // Today's file is made even so, as at every start.
        log_->createTodaysFile();
        // A start that fails ends this monitor for good: fail calls stop, which sets stopped_, and
        // reload refuses from then on.
        fail(messages);
        return false;
    }
    // The names are read before the configuration is applied, because applyConfig matches names_
    // against the new device list.
    readInstanceName();
    readDeviceNames();
    applyConfig(reading.config);
    // A limits file never stops monitoring: its faults are told, and the
    // limits that could be read stand.
    if (const std::optional<QString> warningText = alarms_->load(folder_))
        emit warning(*warningText, QString());
    running_ = true;
    log_->createTodaysFile();
    // Events are dropped as long as there is no store, so it is opened before the silences are
    // loaded and the first poll can run.
    openStore();
    // The silences of an earlier run, and the command line's requests left
    // while nothing ran.
    silences_->load();
    checkSilences();
    // A secret that cannot be read is told now, not at the first alarm.
    setUpNotifications();
    emit started(MonitorStart{folder_, static_cast<int>(config_.devices.size()), config_.pollPeriodTicks, {}, false});
    // The first poll at once, once whoever started the monitor is back in
    // the event loop.
    setState(State::Waiting);
    // Polling begins only through the cadence, whose ready test wants the engine in Counting and
    // the monitor not stopped.
    cadence_.start();
    return true;
}

void Monitor::stop()
{
    if (stopped_)
        return;
    // Set before anything is stopped, so that a wake of the cadence starts nothing and a poll that
    // ends meanwhile does not put the state back to Waiting.
    stopped_ = true;
    running_ = false;
    cadence_.stop();
    setState(State::Ended);
    engine_->stop();
    // Failing states that still wait for their error's detail are told without it, as no error
    // will follow them now.
    tellWaitingStatuses();
    // The turns of a poll stopped part way are kept as a poll of its own.
    storePoll(wall_.now());
}

void Monitor::openStore()
{
    // The store is opened once and kept; a reload does not read its settings again.
    if (store_)
        return;
    const StoreSettingsReading settings = ReadStoreSettings(folder_);
    if (settings.warning)
        emit warning(*settings.warning, QString());
    storeFile_ = StoreFileFor(folder_);
    store_ = std::make_unique<MeasurementStore>(storeFile_, settings.settings, storeOptions_);
    // The web's charts read earlier runs from it.
    historySource_->setDatabase(storeFile_);
    eventSource_->setDatabase(storeFile_);
    // Told once until the database is written again; nothing stops.
    const auto told = [this](const QString& text) { emit warning(text, QString()); };
    connect(store_.get(), &MeasurementStore::failed, this, told);
    connect(store_.get(), &MeasurementStore::recovered, this, told);
    connect(store_.get(), &MeasurementStore::migrating, this, told);
    connect(store_.get(), &MeasurementStore::written, this, &Monitor::pollStored);
    // What the charts read of this run without a history in memory.
    connect(store_.get(), &MeasurementStore::written, this, [this](qint64 at) { historySource_->pollWritten(at); });
}

void Monitor::storePoll(const QDateTime& at)
{
    // A poll without devices leaves nothing to keep.
    if (storedPoll_.turns.empty())
        return;
    storedPoll_.at = at.toSecsSinceEpoch();
    storedPoll_.periodSeconds = config_.pollPeriodTicks;
    // The source hears of the poll before the store does: the move below empties storedPoll_, and
    // the written signal for this poll can only follow from add.
    historySource_->pollHandedOver(storedPoll_.at);
    if (store_)
        store_->add(std::move(storedPoll_));
    // A moved-from poll has no defined content, so the next one starts from a fresh object.
    storedPoll_ = StoredPoll{};
}

// A configuration with errors changes nothing: the errors are told as warnings and the old
// settings run on. With a good one the limits and names are read at once, while the device list
// and period wait for the end of a poll under way. Returns true in that case too.
bool Monitor::reload()
{
    if (stopped_)
        return false;
    const ConfigReading reading = ReadConfiguration(folder_);
    if (!reading.errors.empty()) {
        for (const ConfigError& error : reading.errors)
            emit warning(error.message, ConfigErrorDetail(error));
        return false;
    }
    if (const std::optional<QString> warningText = alarms_->load(folder_))
        emit warning(*warningText, QString());
    readInstanceName();
    readDeviceNames();
    // Channels are set up by start, so a reload before that leaves them alone.
    if (running_)
        setUpNotifications();
    emit reloaded(static_cast<int>(reading.config.devices.size()),
                  alarms_->enabled() ? static_cast<int>(alarms_->tracker().limits().size()) : 0);
    if (engine_->isPolling()) {
        // The engine keeps its device list for the whole poll; onPollFinished applies this one. A
        // second reload during the same poll replaces the first.
        pendingConfig_ = reading.config;
        return true;
    }
    applyConfig(reading.config);
    // The time is given as 0, which recordEvent replaces with the present; -1 stands where other
    // events have their device.
    recordEvent({0, QStringLiteral("config_reloaded"), -1, {}, {}, 0, {}, {}, {}, {}, folder_.display()});
    // A wait for the whole period takes the new period; the countdown's
    // seconds take it at their next second.
    if (running_)
        cadence_.periodChanged();
    return true;
}

void Monitor::applyConfig(const MonitorConfig& config)
{
    // Both the comparison and the copy of the old list must come before config_ is overwritten,
    // since the rows below are matched against the old addresses.
    const bool devicesChanged = config.devices != config_.devices;
    const std::vector<DeviceAddress> before = config_.devices;
    config_ = config;
    // The labels are made from config_.devices, so this has to follow the assignment.
    const bool namesChanged = applyDeviceNames();
    cadence_.setPeriod(config_.pollPeriodTicks);
    engine_->setDevices(config_.devices);
    historySource_->setAddresses(config_.devices);
    if (devicesChanged) {
        // A device that stays in the list keeps its row's last texts, on
        // its new line if it moved, until the next poll writes them anew: a
        // saved list must not blank the grid for a poll's length. A new
        // line starts blank.
        const auto oldRows = rows_;
        const auto oldAnswering = answering_;
        const auto oldTurns = lastTurns_;
        // Row 0 is the heading, so device 0 has row 1 and the clearing starts there.
        for (std::size_t row = 1; row < rows_.size(); ++row)
            rows_[row] = GridRow{};
        answering_.fill(std::nullopt);
        lastTurns_.fill(DeviceTurn{});
        const std::size_t count = std::min(config_.devices.size(), rows_.size() - 1);
        for (std::size_t device = 0; device < count; ++device) {
            for (std::size_t old = 0; old < before.size() && old + 1 < oldRows.size(); ++old) {
                // Devices are matched by their whole address. With A, B before and B, C now, row 1
                // takes B's old row 2 and row 2 stays blank for C. If an address stood twice in
                // the old list, the first of them is taken.
                if (before[old] == config_.devices[device]) {
                    rows_[device + 1] = oldRows[old + 1];
                    answering_[device] = oldAnswering[old];
                    lastTurns_[device] = oldTurns[old];
                    // The copied turn still has the number of its old line, which is wrong if the
                    // device moved.
                    lastTurns_[device].device = static_cast<int>(device);
                    break;
                }
            }
        }
        // These are kept by line number, and the lines may now mean other devices. After the reset
        // each device's state is told anew at its next turn.
        statuses_.reset();
        failingStatuses_.fill(std::nullopt);
    }
    emit configured(static_cast<int>(config_.devices.size()));
    if (namesChanged)
        emit labelsChanged();
    rows_[0] = HeadingRow(config_.captions);
    // The heading is always told, as the captions may have changed; the other rows only when the
    // devices or their labels did.
    for (int row = 0; row < TableSize; ++row) {
        if (row > 0 && !devicesChanged && !namesChanged)
            continue;
        shown_[static_cast<std::size_t>(row)] = row == 0 ? rows_[0] : shownRow(row - 1);
        emit rowChanged(row, shown_[static_cast<std::size_t>(row)]);
    }
}

void Monitor::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged(state);
}

void Monitor::startPoll()
{
    checkSilences();
    // The state changes before the engine is started, so whatever the engine signals finds it at
    // Polling.
    setState(State::Polling);
    emit pollStarted(static_cast<int>(config_.devices.size()));
    // The period counts from here, where the first request goes out.
    cadence_.pollStarted();
    engine_->startPoll();
}

void Monitor::onRowReady(int device, const GridRow& contents)
{
    const int row = device + 1;
    // A device of -1 would give row 0 and overwrite the heading, so row 0 is refused along with
    // rows past the table.
    if (row <= 0 || row >= TableSize)
        return;
    rows_[static_cast<std::size_t>(row)] = contents;
    // The alarm colours of a row come with its turn's alarms, when its
    // record is written; until then it keeps the marks it had.
    shown_[static_cast<std::size_t>(row)] = shownRow(device);
    emit rowChanged(row, shown_[static_cast<std::size_t>(row)]);
}

// Called by the engine with a batch of finished turns. It gets back the turns that were written
// and whether one failed; the failure's text stays in recordFailure_ until the engine signals
// recordFailed.
PollEngine::RecordsWritten Monitor::writeRecords(std::span<const DeviceTurn> turns)
{
    DailyLog::Written written = log_->writeRecords(turns);
    // Told once the records before the failed one are told as written.
    recordFailure_ = std::move(written.failure);
    return {written.turns, recordFailure_.has_value()};
}

void Monitor::onRecordFailed()
{
    if (!recordFailure_)
        return;
    // Copied and cleared before fail, so the same failure cannot be told again.
    const QString failure = *recordFailure_;
    recordFailure_.reset();
    fail({{failure, log_->failureDetail()}, {LogUnreachableMessage, QString()}});
}

// Takes in a turn after its record is written. The order is fixed: first the history and the
// stored poll, then the device's state, then recordWritten, the alarms and last the error, so a
// listener to one step finds the earlier ones done.
void Monitor::onRecordReady(const DeviceTurn& turn)
{
    if (history_)
        history_->record(turn);
    // An answered turn tells the device's model and sensor names, kept for
    // the limits dialog; a silent one leaves what was known.
    if (turn.answered && turn.device >= 0 && std::size_t(turn.device) < lastTurns_.size())
        lastTurns_[std::size_t(turn.device)] = turn;
    // A negative device turns into a huge number in this cast, so the one upper bound below shuts
    // it out as well.
    const auto line = static_cast<std::size_t>(turn.device);
    if (line < config_.devices.size())
    {
        storedPoll_.turns.push_back(StoredTurnOf(turn, config_.devices[line]));
        // Without a history in memory the source gets the turn itself, in the form in which it
        // will be stored.
        if (!history_)
            historySource_->turnRecorded(storedPoll_.turns.back());
    }
    const auto index = static_cast<std::size_t>(turn.device);
    // An entry without a value differs from both true and false, so a device's first turn is
    // always told, and after that only a change.
    if (index < answering_.size() && answering_[index] != turn.answered) {
        answering_[index] = turn.answered;
        emit deviceStateChanged(turn.device, turn.answered);
    }
    // A changed Failing state is held back for onDeviceError, which adds the place and the remedy.
    // If no error is told for it, tellWaitingStatuses passes it on when the poll ends or stops.
    for (DeviceStatus& status : statuses_.turnEnded(turn, monotonic_.elapsedMs())) {
        // A failing turn's error comes right after its record, with where it
        // is and what to do: the state is told with it. A count of similar
        // errors is one line of its own.
        if (status.state == DeviceState::Failing && status.similar == 0 && index < failingStatuses_.size())
            failingStatuses_[index] = std::move(status);
        else
            emit deviceStatusChanged(status);
    }
    emit recordWritten(turn);
    alarms_->turnEnded(turn);
    // The turn's error after its record and its alarms, as long as the poll
    // goes on (a stop told meanwhile has told the device's state).
    if (!turn.error.isEmpty() && engine_->isPolling())
        onDeviceError(turn.device, turn.error, turn.cause, turn.remedy);
}

void Monitor::tellWaitingStatuses()
{
    for (std::optional<DeviceStatus>& status : failingStatuses_) {
        if (status) {
            // The slot is emptied before the signal goes out, so a listener that stops the monitor
            // does not get the same state twice.
            const DeviceStatus told = *std::exchange(status, std::nullopt);
            emit deviceStatusChanged(told);
        }
    }
}

void Monitor::onPollFinished(const QDateTime& at)
{
    tellWaitingStatuses();
    // Stored before a waiting configuration is applied, because storePoll writes config_'s period
    // and that must be the one this poll ran with.
    storePoll(at);
    if (pendingConfig_) {
        applyConfig(*pendingConfig_);
        pendingConfig_.reset();
    }
    // A poll that ends because of a stop must not start another wait.
    if (!stopped_) {
        setState(State::Waiting);
        cadence_.pollFinished();
    }
    emit pollFinished(at);
}

void Monitor::fail(const std::vector<Message>& messages)
{
    // Stopped first, so nothing polls on while the messages are read.
    stop();
    for (const Message& message : messages)
        emit fatalMessage(message.text, message.detail);
}

void Monitor::onDeviceError(int device, const QString& text, const QString& cause, const QString& remedy)
{
    // Where: the device's line in ip.ini, by the file's full path, and its
    // host as written there.
    QString where = FileLineText(folder_.join("ip.ini").display(), device + 1);
    if (device >= 0 && static_cast<std::size_t>(device) < config_.devices.size())
        where += QStringLiteral(" (%1)").arg(DisplayText(config_.devices[static_cast<std::size_t>(device)].host));
    const QString detail = FaultDetail(where, cause, remedy);
    // Kept with the turn's record of the poll under way, told right before.
    for (auto turn = storedPoll_.turns.rbegin(); turn != storedPoll_.turns.rend(); ++turn) {
        // The search runs from the newest turn back, and the failed turn was added moments ago. It
        // is still in storedPoll_, because the poll is handed to the store only at its end.
        if (turn->line != device)
            continue;
        turn->outcome = TurnOutcome::Error;
        turn->error = text;
        break;
    }
    emit deviceError(device, text, detail);
    // Told again with the device's state, which waited for it.
    if (device >= 0 && static_cast<std::size_t>(device) < failingStatuses_.size()) {
        std::optional<DeviceStatus>& status = failingStatuses_[static_cast<std::size_t>(device)];
        if (status) {
            status->detail = detail;
            const DeviceStatus told = *std::exchange(status, std::nullopt);
            emit deviceStatusChanged(told);
        }
    }
}

void Monitor::setAlarmLimits(const std::optional<std::vector<AlarmLimit>>& limits)
{
    alarms_->setLimits(limits);
    emit alarmRulesChanged();
}

void Monitor::setAlarmRules(const std::optional<AlarmRules>& rules)
{
    alarms_->setRules(rules);
    emit alarmRulesChanged();
}

std::vector<AlarmChange> Monitor::acknowledgeAlarms(const QString& who, const QString& comment)
{
    return tellAcknowledged(alarms_->acknowledge(), who, comment);
}

std::vector<AlarmChange> Monitor::acknowledgeAlarm(int device, int sensor, const QString& who, const QString& comment)
{
    return tellAcknowledged(alarms_->acknowledge(device, sensor), who, comment);
}

std::vector<AlarmChange> Monitor::tellAcknowledged(std::vector<AlarmChange> acknowledged, const QString& who,
                                                   const QString& comment)
{
    // All changes are labelled before the first is told, so the signals and the returned list
    // carry the same names.
    for (AlarmChange& change : acknowledged)
        change = labelled(std::move(change));
    for (const AlarmChange& change : acknowledged) {
        StoredEvent event;
        event.kind = QStringLiteral("acknowledged");
        event.line = change.device;
        event.host = DisplayText(change.host);
        event.name = DisplayText(change.name);
        event.sensor = change.sensor;
        // Any severity other than Critical is stored as a warning; an acknowledgement has no "ok"
        // level.
        event.level = change.severity == AlarmSeverity::Critical ? QStringLiteral("critical")
                                                                 : QStringLiteral("warning");
        event.who = who;
        event.text = comment;
        recordEvent(event);
        emit alarmAcknowledged(change);
    }
    return acknowledged;
}

bool Monitor::hasUnacknowledgedAlarms() const
{
    for (const AlarmChange& problem : alarmProblems()) {
        if (!problem.acknowledged)
            return true;
    }
    return false;
}

// Null while alarms are off. The tracker belongs to alarms_, so the pointer must not be kept
// beyond the monitor's life.
const AlarmTracker* Monitor::alarmTracker() const
{
    return alarms_->enabled() ? &alarms_->tracker() : nullptr;
}

// Gives one entry per configured device, as far as lastTurns_ reaches. A device that has not
// answered yet has a blank turn, so its number and host are filled in from the configuration.
std::vector<DeviceTurn> Monitor::lastTurns() const
{
    std::vector<DeviceTurn> turns;
    for (std::size_t device = 0; device < config_.devices.size() && device < lastTurns_.size(); ++device) {
        DeviceTurn turn = lastTurns_[device];
        turn.device = int(device);
        turn.host = config_.devices[device].host;
        turns.push_back(turn);
    }
    return turns;
}

void Monitor::setUpNotifications()
{
    const NotificationSettings settings = ReadNotificationSettings(folder_);
    for (const QString& problem : settings.problems)
        emit warning(problem, QString());
    ChannelSetup setup = SetUpChannels(settings, folder_);
    for (const ChannelProblem& problem : setup.problems)
        emit warning(problem.text, problem.detail);
    makeNotifier();
    // Timing that the settings leave out falls back to the notifier's options, each value on its
    // own.
    notifier_->setTiming(settings.timing.attemptTimeoutMs.value_or(notifierOptions_.attemptTimeoutMs),
                         settings.timing.retryDelaysMs.value_or(notifierOptions_.retryDelaysMs));
    std::vector<NotificationCounts::Channel> counted;
    // Counts are carried over by channel name. If "mail" had 3 failures and the new set is "mail"
    // and "chat", mail keeps its 3 and chat starts at 0; a channel no longer listed loses its
    // count.
    for (const NotificationChannel& channel : setup.channels) {
        NotificationCounts::Channel entry{channel.name, 0, std::nullopt};
        for (const NotificationCounts::Channel& before : notificationCounts_.channels) {
            if (before.name == channel.name)
                entry = before;
        }
        counted.push_back(entry);
    }
    notificationCounts_.channels = std::move(counted);
    // The move comes last, as the loop above still reads the channels' names.
    notifier_->setChannels(std::move(setup.channels));
    emit notificationCountsChanged(notificationCounts_);
}

void Monitor::makeNotifier()
{
    // The notifier and its connections are made once. Connecting again at each reload would send
    // and count every alarm several times.
    if (!notifier_) {
        notifier_ = std::make_unique<Notifier>(notifierOptions_);
        connect(notifier_.get(), &Notifier::delivered, this, [this](const QString& channel, const QString& server, bool test) {
            // The time is kept in seconds with a fraction: 1500 ms becomes 1.5. A test of a
            // channel whose name is not in the list changes no entry.
            for (NotificationCounts::Channel& counted : notificationCounts_.channels) {
                if (counted.name == channel)
                    counted.lastSuccess = double(wall_.now().toMSecsSinceEpoch()) / 1000.0;
            }
            emit notificationCountsChanged(notificationCounts_);
            // Any delivery clears the failing mark, a test's included, but only real notifications
            // are stored as events.
            failingChannels_.removeAll(channel);
            if (!test)
                recordEvent({0, QStringLiteral("notification_sent"), -1, {}, channel, 0, {}, {}, {}, {}, server});
            if (test)
                emit testNotificationEnded(channel, server, true, QString());
            emit notificationDelivered(channel, server);
        });
        connect(notifier_.get(), &Notifier::failed, this,
                [this](const QString& channel, const QString& server, const QString& cause, bool test) {
                    // A failed test is told to whoever asked for it and is neither counted, stored
                    // nor marked as failing.
                    if (test)
                        emit testNotificationEnded(channel, server, false, cause);
                    else
                        onNotificationFailed(channel, server, cause);
                });
        connect(notifier_.get(), &Notifier::dropped, this,
                [this](const QString& channel, const QString& subject, const QString& why) {
                    // A dropped message counts as a failure. It reached no server, so the server
                    // is left empty and the reason carries the message's subject.
                    onNotificationFailed(channel, QString(), QStringLiteral("nem ment ki (%1): %2").arg(why, subject));
                });
        connect(notifier_.get(), &Notifier::retrying, this,
                &Monitor::notificationRetrying);
        // The notifier is the context object, so the connection ends with it. A silenced change
        // sends nothing here, though recordAlarmChange still records it.
        connect(this, &Monitor::alarmChanged, notifier_.get(), [this](const AlarmChange& change) {
            if (notifier_->hasChannels() && !isSilenced(change))
                notifier_->notify(AlarmNotification(change, origin_));
        });
    }
}

void Monitor::sendTestNotification(const QString& channel)
{
    // Makes the notifier if there is none, so a test can be sent before the monitor is started.
    makeNotifier();
    notifier_->sendTest(channel, TestNotification(wall_.now(), origin_));
}

void Monitor::sendTestNotification(const NotificationChannel& channel)
{
    makeNotifier();
    notifier_->sendTest(channel, TestNotification(wall_.now(), origin_));
}

std::vector<std::pair<QString, QString>> Monitor::notificationChannels() const
{
    return notifier_ ? notifier_->channels() : std::vector<std::pair<QString, QString>>{};
}

QStringList Monitor::failingNotificationChannels() const
{
    return failingChannels_;
}

void Monitor::onNotificationFailed(const QString& channel, const QString& server, const QString& cause)
{
    // With a server the stored text is "server: cause"; without one it is the cause alone.
    recordEvent({0, QStringLiteral("notification_failed"), -1, {}, channel, 0, {}, {}, {}, {},
                 server.isEmpty() ? cause : server + QStringLiteral(": ") + cause});
    for (NotificationCounts::Channel& counted : notificationCounts_.channels) {
        if (counted.name == channel)
            ++counted.failed;
    }
    emit notificationCountsChanged(notificationCounts_);
    // The count rises with each failure, but the channel's name stands in the list only once,
    // until a delivery removes it.
    if (!failingChannels_.contains(channel))
        failingChannels_ << channel;
    emit notificationFailed(channel, server, cause);
}

void Monitor::recordEvent(StoredEvent event)
{
    // Events that come before openStore has made the store are dropped and not kept for later.
    if (!store_)
        return;
    if (event.at == 0)
        event.at = wall_.now().toSecsSinceEpoch();
    store_->addEvent(std::move(event));
}

void Monitor::recordAlarmChange(const AlarmChange& change)
{
    StoredEvent event;
    // A change without a valid time gets 0 here, and recordEvent puts the present time in its
    // place.
    event.at = change.at.isValid() ? change.at.toSecsSinceEpoch() : 0;
    event.line = change.device;
    event.host = DisplayText(change.host);
    event.name = DisplayText(change.name);
    event.sensor = change.sensor;
    event.level = change.severity == AlarmSeverity::Critical  ? QStringLiteral("critical")
                  : change.severity == AlarmSeverity::Warning ? QStringLiteral("warning")
                                                              : QStringLiteral("ok");
    event.value = change.value;
    // The bound stored is the one of the level that was reached: a High change at Warning takes
    // warningHigh, at Critical high. Events other than High and Low get no bound here.
    const bool warning = change.severity == AlarmSeverity::Warning;
    if (change.event == AlarmEvent::High)
        event.bound = warning ? change.warningHigh : change.high;
    else if (change.event == AlarmEvent::Low)
        event.bound = warning ? change.warningLow : change.low;
    event.text = AlarmLine(change);
    // The last severity told for this device and sensor decides between raised and escalated.
    // Warning then Critical is stored as alarm_escalated, while Critical then Warning is
    // alarm_raised. A reminder is recognised before either.
    AlarmSeverity& told = toldSeverity_[{change.device, change.sensor}];
    if (!change.isProblem())
        event.kind = QStringLiteral("alarm_cleared");
    else if (change.reminder > 0)
        event.kind = QStringLiteral("alarm_reminded");
    else if (told == AlarmSeverity::Warning && change.severity == AlarmSeverity::Critical)
        event.kind = QStringLiteral("alarm_escalated");
    else
        event.kind = QStringLiteral("alarm_raised");
    // Updated only after the kind has been chosen from the old value, as told refers to the stored
    // entry. Clearing sets it to None, so the next problem counts as raised.
    told = change.isProblem() ? change.severity : AlarmSeverity::None;
    recordEvent(event);
}

void Monitor::setAlarmProgram(const QString& program)
{
    // The old command is the context of its connection, so destroying it also disconnects it;
    // otherwise an alarm would still reach the earlier program.
    alarmCommand_.reset();
    if (program.isEmpty())
        return;
    alarmCommand_ = std::make_unique<AlarmCommand>(program);
    connect(this, &Monitor::alarmChanged, alarmCommand_.get(), [this](const AlarmChange& change) {
        if (!isSilenced(change))
            alarmCommand_->run(change);
    });
    // The new command does not know the monitor's name yet.
    applyInstanceName();
}

void Monitor::setInstanceName(const QString& name)
{
    instanceName_ = name;
    // A name given here takes precedence over the one in the folder, which readInstanceName then
    // no longer reads. An empty name lifts this, and the next start or reload reads the folder's
    // again.
    instanceNameGiven_ = !name.isEmpty();
    applyInstanceName();
}

void Monitor::readInstanceName()
{
    if (instanceNameGiven_)
        return;
    const MonitorNameReading reading = ReadMonitorName(folder_);
    if (reading.warning)
        emit warning(*reading.warning, QString());
    instanceName_ = reading.name;
    applyInstanceName();
}

void Monitor::readDeviceNames()
{
    DeviceNamesReading reading = ReadDeviceNames(folder_);
    for (const ConfigError& error : reading.errors)
        emit warning(error.message, ConfigErrorDetail(error));
    names_ = std::move(reading.names);
}

bool Monitor::applyDeviceNames()
{
    std::vector<DeviceLabel> labels;
    for (const DeviceAddress& device : config_.devices)
        labels.push_back(LabelFor(names_, device));
    // The result tells applyConfig whether the labels differ, so labelsChanged is sent and the
    // rows are redrawn only when needed.
    if (labels == labels_)
        return false;
    labels_ = std::move(labels);
    return true;
}

DeviceLabel Monitor::deviceLabel(int device) const
{
    // Any number outside the list gets an empty label, so callers need not check it first.
    if (device < 0 || static_cast<std::size_t>(device) >= labels_.size())
        return {};
    return labels_[static_cast<std::size_t>(device)];
}

AlarmChange Monitor::labelled(AlarmChange change) const
{
    const DeviceLabel label = deviceLabel(change.device);
    change.localName = label.localName;
    change.place = label.place;
    return change;
}

void Monitor::applyInstanceName()
{
    // Passed on even if the name is unchanged, because the command may have just been created.
    if (alarmCommand_)
        alarmCommand_->setMonitorName(instanceName_);
    // The mails and chat messages name the monitor in their tag and body.
    const bool changed = origin_.instanceName != instanceName_;
    origin_.instanceName = instanceName_;
    if (changed)
        emit instanceNameChanged(instanceName_);
}

bool Monitor::isPolling() const
{
    return engine_->isPolling();
}

// The reference points into shown_, so its contents change with the next update of that row. A
// number outside the table gives a shared blank row.
const GridRow& Monitor::row(int row) const
{
    static const GridRow blank{};
    if (row < 0 || row >= TableSize)
        return blank;
    return shown_[static_cast<std::size_t>(row)];
}

bool Monitor::alarmsEnabled() const
{
    return alarms_->enabled();
}

std::vector<AlarmChange> Monitor::alarmProblems() const
{
    std::vector<AlarmChange> problems =
        alarms_->enabled() ? alarms_->tracker().problems() : std::vector<AlarmChange>{};
    for (AlarmChange& problem : problems)
        problem = labelled(std::move(problem));
    return problems;
}

void Monitor::setReceiveTimeout(int ms)
{
    if (ownQueries_)
        ownQueries_->setReceiveTimeout(ms);
}

GridRow Monitor::shownRow(int device) const
{
    const int row = device + 1;
    // Works on a copy: rows_ keeps the plain contents, from which a row can be made anew whenever
    // alarms or names change.
    GridRow shown = rows_[static_cast<std::size_t>(row)];
    // The user's name for the device stands in its first cell wherever the
    // row is shown; the log keeps the name the device sent.
    const QString& localName = deviceLabel(device).localName;
    // A row whose first cell is still empty stays blank, so a local name does not stand there
    // alone before the device has been polled.
    if (!localName.isEmpty() && !shown.texts[0].isEmpty())
        shown.texts[0] = localName.toUtf8();
    if (!alarms_->enabled())
        return shown;
    // Only the values of a device that answered are marked: a failure row
    // never is.
    for (int column = 0; column < GridColumns; ++column) {
        CellStyle& style = shown.styles[static_cast<std::size_t>(column)];
        if (style != CellStyles::Normal)
            continue;
        // The tracker is asked by grid row, with the heading counted, and not by device number. A
        // mark without a style of its own is still stored, while the cell keeps its Normal style.
        const AlarmMark mark = alarms_->tracker().cellMark(column, row);
        shown.alarms[static_cast<std::size_t>(column)] = mark;
        if (const CellStyle* marked = AlarmStyle(mark))
            style = *marked;
    }
    return shown;
}

void Monitor::refreshAlarmColours()
{
    for (int row = 1; row < TableSize; ++row) {
        const GridRow shown = shownRow(row - 1);
        // Every row is worked out again, but only those that differ from what was last told are
        // stored and signalled. The heading carries no alarms and is skipped.
        if (shown == shown_[static_cast<std::size_t>(row)])
            continue;
        shown_[static_cast<std::size_t>(row)] = shown;
        emit rowChanged(row, shown);
    }
}
