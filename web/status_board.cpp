/*
 * Holds the latest state the monitor reports, for the page and the JSON to read: the device at
 * index i belongs to grid row i + 1, and row 0 is the headings. The host list fixes how many
 * devices there are; labels, rows and turns that come later are matched to it by index, and those
 * outside it are ignored. A change taken in here raises one revision number. The naming functions
 * turn alarm marks into words for the page and the JSON.
 */
#include "web/status_board.h"

#include "polling/device_models.h"


void StatusBoard::configure(const std::vector<Text>& hosts, int pollPeriodSeconds)
{
    // The sizes are compared first, since std::equal walks the hosts alone and would run past a
    // shorter devices_. The same hosts in the same order keep their last turn, row and label;
    // another order counts as a new list and empties them all, so the labels have to be set again
    // afterwards.
    const bool same = hosts.size() == devices_.size()
        && std::equal(hosts.begin(), hosts.end(), devices_.begin(),
                      [](const Text& host, const Device& device) { return host == device.host; });
    if (!same) {
        devices_.assign(hosts.size(), Device{});
        for (std::size_t i = 0; i < hosts.size(); ++i)
            devices_[i].host = hosts[i];
    }
    period_ = pollPeriodSeconds;
    ++revision_;
}

void StatusBoard::setLabels(const std::vector<DeviceLabel>& labels)
{
    // Devices past the end of a shorter list get an empty label, so no earlier name stays behind.
    for (std::size_t i = 0; i < devices_.size(); ++i)
        devices_[i].label = i < labels.size() ? labels[i] : DeviceLabel{};
    ++revision_;
}

void StatusBoard::setRow(int row, const GridRow& contents)
{
    if (row == 0)
        headings_ = contents;
    else if (row > 0 && row <= static_cast<int>(devices_.size()))
        devices_[static_cast<std::size_t>(row - 1)].row = contents;
    else
        return;
    ++revision_;
}

void StatusBoard::turnEnded(const DeviceTurn& turn)
{
    if (turn.device < 0 || turn.device >= static_cast<int>(devices_.size()))
        return;
    Device& device = devices_[static_cast<std::size_t>(turn.device)];
    device.answering = turn.answered;
    device.name = turn.readings[0];
    device.model = turn.model;
    device.known = turn.known;
    device.generation = turn.generation;
    // A silent device's slots hold its failure row's placeholders.
    device.values = turn.values;
    ++revision_;
}

void StatusBoard::pollFinished(const QDateTime& at)
{
    polling_ = false;
    lastPollAt_ = at;
    secondsLeft_ = period_;
    ++revision_;
}

const char* CellKindName(const GridRow& row, std::size_t column, bool heading)
{
    if (heading)
        return "heading";
    // This has to come before alarms and styles are indexed by the column.
    if (column >= GridColumns)
        return "normal";
    switch (row.alarms[column]) {
    case AlarmMark::CriticalHigh:
        return "alarm-high";
    case AlarmMark::CriticalLow:
        return "alarm-low";
    case AlarmMark::WarningHigh:
        return "warning-high";
    case AlarmMark::WarningLow:
        return "warning-low";
    case AlarmMark::None:
        break;
    }
    // The failure row is the poll's own row of a silent device; its colours
    // are given with it and nothing is laid over them.
    return row.styles[column] == CellStyles::Failed ? "failed" : "normal";
}

const char* AlarmName(AlarmMark mark)
{
    switch (mark) {
    case AlarmMark::CriticalHigh:
        return "high";
    case AlarmMark::CriticalLow:
        return "low";
    case AlarmMark::WarningHigh:
        return "warning-high";
    case AlarmMark::WarningLow:
        return "warning-low";
    case AlarmMark::None:
        break;
    }
    return nullptr;
}

void StatusBoard::setLimits(std::vector<AlarmLimit> limits)
{
    // Being told the same limits again leaves the revision alone, so it does not look like a
    // change.
    if (limits == limits_)
        return;
    limits_ = std::move(limits);
    ++revision_;
}

std::vector<AlarmLimit> StatusBoard::limitsOf(int device) const
{
    std::vector<AlarmLimit> limits;
    for (const AlarmLimit& limit : limits_) {
        if (limit.device == device && (limit.hasCritical() || limit.hasWarning()))
            limits.push_back(limit);
    }
    return limits;
}
