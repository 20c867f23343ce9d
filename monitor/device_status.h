#pragma once

#include "core/device_turn.h"
#include "core/path_bytes.h"
#include "core/text.h"

#include <QString>

#include <array>
#include <optional>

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

    // The line of "ip.ini" the device is on, counted from 1.
    int line() const { return device + 1; }
    bool operator==(const DeviceStatus&) const = default;
};

// What the monitor runs with, told once it has started.
struct MonitorStart {
    PathBytes folder;
    int devices = 0;
    int pollPeriodSeconds = 1;
    QString metricsAddress;   // "127.0.0.1:9464"; empty when no metrics are served
};

// Keeps each device's last state and tells a change only: a state that
// holds poll after poll is told once. A failing device's new error text,
// or an answering device recognised as another model, is a change.
class DeviceStatusWatch {
public:
    std::optional<DeviceStatus> TurnEnded(const DeviceTurn& turn);
    // The devices changed: every device starts afresh.
    void Reset() { last_.fill(std::nullopt); }

private:
    std::array<std::optional<DeviceStatus>, MaxDevices> last_{};
};
