#include "monitor/device_status.h"

#include "polling/device_models.h"

#include <utility>

namespace {

DeviceState StateOf(const DeviceTurn& turn)
{
    if (!turn.error.isEmpty())
        return DeviceState::Failing;
    // A name without a description may be a thermometer whose answer was
    // lost: it is not called something else for that.
    if (!turn.answered || turn.model == NoValue)
        return DeviceState::Silent;
    return turn.known ? DeviceState::Answering : DeviceState::NotThermometer;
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

// An error's text without what the device sent: the quoted part, from
// the first quote to the last (the device's text may hold quotes itself).
QString ErrorShape(const QString& error)
{
    const qsizetype first = error.indexOf(u'\'');
    const qsizetype last = error.lastIndexOf(u'\'');
    if (first < 0 || last <= first)
        return error;
    return error.left(first) + error.mid(last + 1);
}

// The count of similar errors told in place of each of them.
DeviceStatus CountOf(const DeviceStatus& latest, int similar)
{
    DeviceStatus count = latest;
    count.previous = DeviceState::Failing;
    count.similar = similar;
    return count;
}

} // namespace

std::vector<DeviceStatus> DeviceStatusWatch::turnEnded(const DeviceTurn& turn, qint64 nowMs)
{
    if (turn.device < 0 || turn.device >= MaxDevices)
        return {};
    std::optional<Told>& last = last_[static_cast<std::size_t>(turn.device)];
    DeviceStatus status;
    status.device = turn.device;
    status.host = turn.host;
    status.name = turn.readings[0];
    status.model = turn.model;
    status.state = StateOf(turn);
    status.error = turn.error;
    if (last && SameState(last->status, status))
        return {};
    if (last && last->status.state == DeviceState::Failing && status.state == DeviceState::Failing
        && last->status.host == status.host && ErrorShape(last->status.error) == ErrorShape(status.error)) {
        ++last->similar;
        last->status.error = status.error;
        last->status.name = status.name;
        last->status.model = status.model;
        if (nowMs - last->atMs < SimilarErrorsEveryMs)
            return {};
        const DeviceStatus count = CountOf(last->status, std::exchange(last->similar, 0));
        last->atMs = nowMs;
        return {count};
    }
    std::vector<DeviceStatus> told;
    if (last && last->similar > 0)
        told.push_back(CountOf(last->status, last->similar));
    if (last)
        status.previous = last->status.state;
    last = Told{status, nowMs, 0};
    told.push_back(status);
    return told;
}
