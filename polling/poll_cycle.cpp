#include "polling/poll_cycle.h"

#include "core/app_error.h"
#include "polling/poll_captions.h"
#include "polling/row_writers.h"
#include "polling/device_identification.h"
#include "polling/sensor_readout.h"

#include <algorithm>


PollCycle::PollCycle(MonitorState& state, ValueQuery& query, CellGrid& grid, AppShell& shell, LogStep& log,
                     const Clock* clock)
    : state_(state), query_(query), grid_(grid), shell_(shell), log_(log), clock_(clock)
{
}

QDateTime PollCycle::Now() const
{
    return clock_ ? clock_->Now() : QDateTime::currentDateTime();
}

void PollCycle::Timer1Timer()
{
    // Queries wait in a local event loop, a message box may be modal and the
    // end of a poll processes pending messages: a tick delivered in any of
    // them must not start a poll inside the running one, and once ending
    // nothing is polled again.
    if (pollState_ != PollState::Counting)
        return;

    if (!CountDownTick(state_, shell_))
        return;
    Poll();
}

void PollCycle::Poll()
{
    pollState_ = PollState::Polling;
    shell_.SetTimerEnabled(false);

    ReadingSlots readings{};
    try {
        // Rows beyond the stored ones have nowhere to go.
        const int devices = std::min(state_.DeviceCount, MaxDevices);
        for (int turn = 0; turn < devices; ++turn) {
            if (shell_.TerminateRequested() || !RunDeviceTurn(readings)) {
                pollState_ = PollState::Ending;
                return;
            }
        }
    } catch (const PollCancelled&) {
        // The program is ending: what was written stays, nothing more is sent.
        pollState_ = PollState::Ending;
        return;
    }

    state_.CurrentRow = 1;
    state_.CurrentDevice = 0;
    // Reset before the timer runs again, so the next tick counts from zero.
    state_.TickCount = 0;
    shell_.SetTimerEnabled(true);
    if (!pollObservers_.empty()) {
        const QDateTime at = Now();
        for (const PollFinishedObserver& observer : pollObservers_)
            observer(at);
    }
    shell_.ProcessMessages();
    pollState_ = PollState::Counting;
}

std::optional<QString> PollCycle::HandleDevice(ReadingSlots& readings, bool& answered)
{
    answered = false;
    try {
        IdentifyDevice(state_, query_, readings);
        answered = readings[0] != NoValue;
        if (answered) {
            state_.LastReplyOk = true;
            ReadSensors(state_, query_, readings);
            WriteReadingRow(state_, grid_, readings);
        } else {
            WriteFailureRow(state_, grid_, readings);
        }
        return std::nullopt;
    } catch (const PollCancelled&) {
        throw;
    } catch (const AppError& error) {
        answered = false;
        FailDevice(readings);
        return error.message();
    } catch (const std::exception& error) {
        answered = false;
        FailDevice(readings);
        return QString::fromLocal8Bit(error.what());
    }
}

void PollCycle::FailDevice(ReadingSlots& readings)
{
    // Whatever the turn had read is dropped: the device is shown and logged
    // as silent, under the model it was last recognised as, so its record
    // keeps its place among the others.
    FallBackToRecognised(state_, state_.CurrentDevice);
    std::fill(readings.begin(), readings.end(), Text());
    readings[0] = NoValue;
    WriteFailureRow(state_, grid_, readings);
}

bool PollCycle::RunDeviceTurn(ReadingSlots& readings)
{
    state_.CaptionUpdating = true;
    shell_.SetCaption(PollCaption);
    state_.CaptionUpdating = false;

    bool answered = false;
    const std::optional<QString> error = HandleDevice(readings, answered);
    if (!log_.WriteLogRecord(state_, readings))
        return false;
    if (!turnObservers_.empty()) {
        const DeviceTurn turn{state_.CurrentDevice, answered, state_.DeviceModel, state_.MibGeneration, readings,
                              Now()};
        for (const DeviceTurnObserver& observer : turnObservers_)
            observer(turn);
    }
    // The box does not hold up the poll: the next device is asked while it
    // is open, and later polls try this device again.
    if (error)
        shell_.ShowDeviceError(ErrorBoxText(*error));

    // Slot 12 is always written before it is read within a turn.
    std::fill(readings.begin(), readings.begin() + 12, Text());
    ++state_.CurrentRow;
    state_.CurrentDevice = state_.CurrentRow - 1;
    return true;
}
