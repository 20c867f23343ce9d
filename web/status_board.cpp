#include "web/status_board.h"

#include "polling/device_models.h"

StatusBoard::StatusBoard(QLocale locale) : locale_(std::move(locale)) {}

void StatusBoard::Configure(const std::vector<Text>& hosts, int pollPeriodSeconds)
{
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

void StatusBoard::SetRow(int row, const GridRow& contents)
{
    if (row == 0)
        headings_ = contents;
    else if (row > 0 && row <= static_cast<int>(devices_.size()))
        devices_[static_cast<std::size_t>(row - 1)].row = contents;
    else
        return;
    ++revision_;
}

void StatusBoard::TurnEnded(const DeviceTurn& turn)
{
    if (turn.device < 0 || turn.device >= static_cast<int>(devices_.size()))
        return;
    Device& device = devices_[static_cast<std::size_t>(turn.device)];
    device.answering = turn.answered;
    device.name = turn.readings[0];
    device.model = turn.model;
    device.generation = turn.generation;
    // A silent device's slots hold its failure row's placeholders.
    device.values = turn.answered ? SensorValues(turn.model, turn.readings, locale_) : std::vector<SensorValue>{};
    ++revision_;
}

void StatusBoard::PollFinished(const QDateTime& at)
{
    polling_ = false;
    lastPollAt_ = at;
    secondsLeft_ = period_;
    ++revision_;
}

CellKind KindOf(const CellStyle& style)
{
    if (style == CellStyles::Normal)
        return CellKind::Normal;
    if (style == CellStyles::Failed)
        return CellKind::Failed;
    if (style == CellStyles::Heading)
        return CellKind::Heading;
    if (style == CellStyles::AlarmHigh)
        return CellKind::AlarmHigh;
    if (style == CellStyles::AlarmLow)
        return CellKind::AlarmLow;
    return CellKind::Other;
}

const char* CellKindName(CellKind kind)
{
    switch (kind) {
    case CellKind::Normal:
        return "normal";
    case CellKind::Failed:
        return "failed";
    case CellKind::Heading:
        return "heading";
    case CellKind::AlarmHigh:
        return "alarm-high";
    case CellKind::AlarmLow:
        return "alarm-low";
    case CellKind::Other:
        break;
    }
    return "other";
}

void StatusBoard::SetLimits(std::vector<AlarmLimit> limits)
{
    if (limits == limits_)
        return;
    limits_ = std::move(limits);
    ++revision_;
}

std::vector<AlarmLimit> StatusBoard::LimitsOf(int device) const
{
    std::vector<AlarmLimit> limits;
    for (const AlarmLimit& limit : limits_) {
        if (limit.device == device && (limit.HasCritical() || limit.HasWarning()))
            limits.push_back(limit);
    }
    return limits;
}
