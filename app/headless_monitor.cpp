/*
 * Wires up a monitor that runs without a window and sets it going. The constructor connects the
 * parts: each timer tick drives the poll engine, and device errors and alarm changes leave through
 * the shell as lines. Start then loads the configuration into the shared state before it enables
 * the timer.
 */
#include "app/headless_monitor.h"

#include "alarm/alarm_text.h"
#include "alarm/alarm_watch.h"
#include "config/config_loaders.h"
#include "log/daily_log.h"
#include "polling/poll_engine.h"
#include "snmp/snmp_devices.h"

HeadlessMonitor::HeadlessMonitor(MonitorState& state, const Clock& clock, const PathBytes& folder,
                                 std::FILE* messages)
    : state_(state), folder_(folder), devices_(std::make_unique<SnmpDevices>()), shell_(Timer1, messages)
{
    IdSNMP1 = devices_.get();
    Timer1.setInterval(1000);
    log_ = std::make_unique<DailyLog>(folder_, state_, clock, shell_);
    poll_ = std::make_unique<PollEngine>(state_, *devices_, grid_, shell_, *log_, &clock);
    // The shell is built before the poll engine, which takes it by reference, so the way to stop
    // polling is handed over afterwards.
    shell_.SetStopPolling([this] { poll_->Stop(); });
    QObject::connect(poll_.get(), &PollEngine::DeviceError,
                     [this](int, const QString& text) { shell_.ShowDeviceError(text); });
    QObject::connect(&Timer1, &QTimer::timeout, [this] { poll_->Timer1Timer(); });
    // Nobody watches a desktop here: each alarm change is one line on
    // standard error.
    alarms_ = std::make_unique<AlarmWatch>(state_);
    alarms_->Watch(*poll_);
    QObject::connect(alarms_.get(), &AlarmWatch::Changed,
                     [this](const AlarmChange& change) { shell_.ShowDeviceError(AlarmLine(change)); });
}

// Defined here because the unique_ptr members need the complete types, which the header only
// forward-declares.
HeadlessMonitor::~HeadlessMonitor() = default;

void HeadlessMonitor::Start()
{
    LoadDeviceList(state_, shell_, folder_);
    LoadColumnCaptions(state_, shell_, folder_);
    LoadPollPeriod(state_, shell_, folder_);
    // Its faults are a line each; a limits file never ends the monitor.
    alarms_->Load(folder_, shell_);
    for (int column = 0; column < GridColumns; ++column)
        grid_.SetCell(column, 0, state_.ColumnCaptions[column]);
    shell_.SetTimerEnabled(true);
    devices_->SetPort(state_.DefaultSnmpPort);
    log_->CreateTodaysFile();
}
