#pragma once

#include "core/text.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// One line of "ip.ini": where a device is and how it is asked.
struct DeviceAddress {
    Text host;
    Text community;
    // Kept as written: it is converted before every request, so a port
    // that is not a number fails only that device, and only when it is asked.
    Text port;

    bool operator==(const DeviceAddress&) const = default;
};

// Why a configuration file could not be taken: the message the user is
// shown (its wording is fixed), and where the fault is and what to do, for
// the detail shown with it.
struct ConfigError {
    QString file;       // "ip.ini", "caption.ini", "config.ini"
    int line = 0;       // 1-based line of the fault in the file itself; 0: the file as a whole
    QString cause;      // what is wrong there, in Hungarian: `a port ("2693x") nem szám`
    QString message;    // the text shown to the user
    QString path;       // the file's full path, as shown
    QString remedy;     // what to do about it, in Hungarian

    bool operator==(const ConfigError&) const = default;
};

// The detail shown with the message: "<path>, <line>. sor: <cause>." and
// what to do.
QString ConfigErrorDetail(const ConfigError& error);

// What one file gave: the value, or the error that stopped its reading.
template <typename T>
struct ConfigLoad {
    T value{};
    std::optional<ConfigError> error;

    bool ok() const { return !error.has_value(); }
};

using ColumnCaptions = std::array<Text, GridColumns>;

// Everything the three files configure.
struct MonitorConfig {
    std::vector<DeviceAddress> devices;   // in file order, at most MaxDevices
    ColumnCaptions captions{};
    int pollPeriodTicks = 1;              // seconds between polls, as the countdown counts them
};
