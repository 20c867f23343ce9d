#include "app/headless_monitor.h"

#include "config/config_loaders.h"
#include "log/daily_log.h"
#include "polling/poll_cycle.h"
#include "snmp/snmp_client.h"
#include "snmp/snmp_value_query.h"

HeadlessMonitor::HeadlessMonitor(MonitorState& state, const Clock& clock, const QString& folder,
                                 std::FILE* messages)
    : state_(state), folder_(folder), client_(std::make_unique<SnmpClient>()),
      shell_(Timer1, *client_, messages)
{
    IdSNMP1 = client_.get();
    Timer1.setInterval(1000);
    query_ = std::make_unique<SnmpValueQuery>(state_, *client_);
    log_ = std::make_unique<DailyLog>(folder_, state_, clock, shell_);
    poll_ = std::make_unique<PollCycle>(state_, *query_, grid_, shell_, *log_, &clock);
    QObject::connect(&Timer1, &QTimer::timeout, [this] { poll_->Timer1Timer(); });
}

HeadlessMonitor::~HeadlessMonitor() = default;

void HeadlessMonitor::Start()
{
    LoadDeviceList(state_, shell_, folder_);
    LoadColumnCaptions(state_, shell_, folder_);
    LoadPollPeriod(state_, shell_, folder_);
    for (int column = 0; column < GridColumns; ++column)
        grid_.SetCell(column, 0, state_.ColumnCaptions[column]);
    shell_.SetTimerEnabled(true);
    client_->SetPort(state_.DefaultSnmpPort);
    log_->CreateTodaysFile();
}
