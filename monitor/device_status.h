#pragma once

#include "polling/device_turn.h"
#include "core/path_bytes.h"
#include "core/text.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// What a device is doing, as a service's log or a row's tooltip tells it.
enum class DeviceState {
    Answering,        // a thermometer that answers
    NotThermometer,   // it answers, but its description names no model the monitor can read
    Silent,           // it gave no answer (or no description, so it cannot be told what it is)
    Failing,          // its turn ended with an error (a reading that is not a number, a bad port)
};

// A device's state as it changed, with what identifies the device.
struct DeviceStatus {
    int device = 0;                         // 0 for the first line of "ip.ini"
    Text host;                              // as written in "ip.ini"
    Text name;                              // what the device calls itself; "---" when it did not say
    Text model;                             // the model, or the description of a device that is no thermometer
    DeviceState state = DeviceState::Silent;
    QString error;                          // the error of a failing device
    std::optional<DeviceState> previous;    // nothing at the device's first turn
    QString detail;                         // where a failing device's error is and what to do about it
    int similar = 0;                        // more than 0: not a change but a count of errors like the
                                            // one told before, each with its own text, not told one by one

    // The line of "ip.ini" the device is on, counted from 1.
    int line() const { return device + 1; }
    bool operator==(const DeviceStatus&) const = default;
};

// What the monitor runs with, told once it has started.
struct MonitorStart {
    PathBytes folder;
    int devices = 0;
    int pollPeriodSeconds = 1;
    // Where /metrics is served ("127.0.0.1:9464") and whether with TLS
    // (https): the monitor serves nothing and leaves them empty; whoever
    // writes the start line adds what the program's web face serves.
    QString metricsAddress;
    bool metricsTls = false;
};

// Keeps each device's last state and tells a change only: a state that
// holds poll after poll is told once. A failing device's new error text,
// or an answering device recognised as another model, is a change; but an
// error that differs from the one before only in the device's own text
// (a reading that is no number, and another one at the next poll) is
// counted instead, and the count is told at most once every
// SimilarErrorsEveryMs of the monotonic clock, and before the next change:
// a device cannot write the journal full at the poll rate.
class DeviceStatusWatch {
public:
    static constexpr qint64 SimilarErrorsEveryMs = 5 * 60 * 1000;

    // What is to be told of the turn, in order: nothing, a change, or a
    // count of similar errors (and then the change that ended them).
    std::vector<DeviceStatus> turnEnded(const DeviceTurn& turn, qint64 nowMs);
    // The devices changed: every device starts afresh.
    void reset() { last_.fill(std::nullopt); }

private:
    struct Told {
        DeviceStatus status;   // the last state told, with the latest error
        qint64 atMs = 0;       // when it or the last count was told
        int similar = 0;       // similar errors since then
    };
    std::array<std::optional<Told>, MaxDevices> last_{};
};
