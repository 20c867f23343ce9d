#include "metrics/poll_metrics.h"

#include "core/text_encoding.h"
#include "polling/device_models.h"

#include <algorithm>



void PollMetrics::pollStarted(const QDateTime& at)
{
    // A start told again while a poll runs does not move that poll's start.
    if (!pollUnderWay_)
        lastTick_ = at;
}

const DeviceLabel& PollMetrics::labelOf(int device) const
{
    static const DeviceLabel none;
    if (device < 0 || static_cast<std::size_t>(device) >= labels_.size())
        return none;
    return labels_[static_cast<std::size_t>(device)];
}

void PollMetrics::turnEnded(const DeviceTurn& turn)
{
    if (!pollUnderWay_) {
        pollUnderWay_ = true;
        pollStart_ = lastTick_;
    }

    // Counted as they happen, whether or not the poll completes: the error
    // happened and the record is on disk. The poll tells of a turn only
    // after its log step succeeded, and that step writes one record for
    // each of the four models, answered or silent.
    if (!turn.answered)
        ++deviceErrors_;
    if (turn.known)
        ++logRecords_;

    DeviceSample sample;
    sample.device = turn.device;
    sample.answered = turn.answered;
    sample.host = DisplayText(turn.host);
    sample.name = DisplayText(turn.readings[0]);
    sample.model = DisplayText(turn.model);
    sample.generation = DisplayText(turn.generation);
    // A silent device's slots hold the placeholders of its failure row,
    // which are no readings.
    if (turn.answered) {
        for (const SensorValue& value : turn.values) {
            if (value.value)
                sample.readings.push_back({value.kind, value.sensor, DisplayText(value.name), *value.value});
        }
    }

    // A device told twice before the poll ends keeps its latest turn.
    const auto same = std::find_if(pending_.begin(), pending_.end(),
                                   [&](const DeviceSample& s) { return s.device == sample.device; });
    if (same != pending_.end())
        *same = std::move(sample);
    else
        pending_.push_back(std::move(sample));
}

void PollMetrics::pollFinished(const QDateTime& at)
{
    // A poll of no devices has no turn; it started on the last tick too.
    const QDateTime start = pollUnderWay_ ? pollStart_ : lastTick_;
    pollDuration_.reset();
    if (start.isValid() && at.isValid()) {
        const qint64 ms = start.msecsTo(at);
        if (ms >= 0)
            pollDuration_ = static_cast<double>(ms) / 1000.0;
    }

    std::sort(pending_.begin(), pending_.end(),
              [](const DeviceSample& a, const DeviceSample& b) { return a.device < b.device; });
    devices_ = std::move(pending_);
    pending_.clear();
    lastPollAt_ = at;
    ++polls_;
    pollUnderWay_ = false;
    lastTick_ = QDateTime();
}
