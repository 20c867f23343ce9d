#pragma once

#include "core/app_shell.h"
#include "core/monitor_state.h"
#include "core/cell_grid.h"
#include "core/clock.h"
#include "core/device_turn.h"
#include "core/log_step.h"
#include "core/value_query.h"
#include "polling/poll_state.h"

#include <QString>

#include <optional>
#include <vector>

// The timer-driven poll over all configured devices. The window calls
// Timer1Timer on every tick of its one-second timer.
class PollCycle {
public:
    PollCycle(MonitorState& state, ValueQuery& query, CellGrid& grid, AppShell& shell, LogStep& log,
              const Clock* clock = nullptr);

    // Watchers of the polls (the chart, the metrics), told in the order
    // they were added after the row (and the record) of a turn is written,
    // and after a whole poll. Without a clock the times are the system's.
    void AddTurnObserver(DeviceTurnObserver observer) { turnObservers_.push_back(std::move(observer)); }
    void AddPollFinishedObserver(PollFinishedObserver observer) { pollObservers_.push_back(std::move(observer)); }

    void Timer1Timer();

    PollState State() const { return pollState_; }
    bool IsPolling() const { return pollState_ == PollState::Polling; }

private:
    void Poll();
    // One device's turn; false when the log step failed and the poll must stop.
    bool RunDeviceTurn(ReadingSlots& readings);
    // Identification, readout and row of the device. An error raised on the
    // way ends this device's turn only: its message is returned and the
    // device gets its failure row.
    std::optional<QString> HandleDevice(ReadingSlots& readings, bool& answered);
    void FailDevice(ReadingSlots& readings);
    QDateTime Now() const;

    MonitorState& state_;
    ValueQuery& query_;
    CellGrid& grid_;
    AppShell& shell_;
    LogStep& log_;
    const Clock* clock_;
    std::vector<DeviceTurnObserver> turnObservers_;
    std::vector<PollFinishedObserver> pollObservers_;
    PollState pollState_ = PollState::Counting;
};
