#include "monitor/device_status.h"

#include "polling/device_models.h"

namespace {

DeviceState StateOf(const DeviceTurn& turn)
{
    if (!turn.error.isEmpty())
        return DeviceState::Failing;
    // A name without a description may be a thermometer whose answer was
    // lost: it is not called something else for that.
    if (!turn.answered || turn.model == NoValue)
        return DeviceState::Silent;
    return IsKnownModel(turn.model) ? DeviceState::Answering : DeviceState::NotThermometer;
}

// Whether two states of a device are the same as far as anyone reading the
// log cares: a name or a silent device's model standing in do not count.
bool SameState(const DeviceStatus& a, const DeviceStatus& b)
{
    if (a.state != b.state || a.host != b.host)
        return false;
    switch (a.state) {
    case DeviceState::Answering:
    case DeviceState::NotThermometer:
        return a.model == b.model;
    case DeviceState::Failing:
        return a.error == b.error;
    case DeviceState::Silent:
        return true;
    }
    return true;
}

} // namespace

std::optional<DeviceStatus> DeviceStatusWatch::TurnEnded(const DeviceTurn& turn)
{
    if (turn.device < 0 || turn.device >= MaxDevices)
        return std::nullopt;
    std::optional<DeviceStatus>& last = last_[static_cast<std::size_t>(turn.device)];
    DeviceStatus status{turn.device, turn.host, turn.readings[0], turn.model, StateOf(turn), turn.error,
                        std::nullopt, QString()};
    if (last && SameState(*last, status))
        return std::nullopt;
    if (last)
        status.previous = last->state;
    last = status;
    return status;
}
