#pragma once

#include "config/monitor_config.h"
#include "core/path_bytes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// What the user calls a device and where it stands ("Szerverterem A",
// "3. rack"), beside what the device says about itself. Kept in a file of
// its own beside ip.ini, whose format cannot grow:
//
//   [192.168.1.20]
//   nev=Szerverterem A
//   hely=3. rack
//   [10.0.0.7:16100]
//   nev=Raktár
//
// A section is a device's address: its host as ip.ini names it and, after a
// colon, its port; without a port it is 161. An IPv6 address takes its
// port in brackets, "[[fe80::1]:16100]"; a bare "[fe80::1]" is port 161.
// The community is no part of it: a password changed in ip.ini, or ip.ini's
// lines reordered, keep the names. Hosts are matched without regard to case.

inline constexpr char DeviceNamesFile[] = "nevek.ini";

// The longest name or place taken, in characters: both go into mail
// subjects and metric labels.
inline constexpr int MaxDeviceLabelLength = 80;

struct DeviceLabel {
    QString localName;   // empty: none given
    QString place;       // empty: none given

    bool isEmpty() const { return localName.isEmpty() && place.isEmpty(); }
    bool operator==(const DeviceLabel&) const = default;
};

// The key a device's label is filed under: its host in lower case, a colon
// and its port as a number ("192.168.1.20:161"). A port that is no number
// is kept as written, so such a line still finds its own section.
QString DeviceNameKey(const QString& host, const QString& port);
QString DeviceNameKey(const DeviceAddress& device);

using DeviceNames = std::map<QString, DeviceLabel>;

// The label of a device of ip.ini; empty when the file names none.
DeviceLabel LabelFor(const DeviceNames& names, const DeviceAddress& device);

// Why a name or place cannot be taken, in Hungarian; nothing for a good
// one (empty is good: no name).
std::optional<QString> DeviceLabelProblem(const QString& text);

// What the file gave: the labels of its good sections, and an error for
// each line that could not be taken (with the file's path, the line, the
// cause and what to do). A missing file is no error: it names nothing. A
// bad line costs only its own value; the devices are polled whatever the
// file says.
struct DeviceNamesReading {
    DeviceNames names;
    std::vector<ConfigError> errors;
};
DeviceNamesReading ParseDeviceNames(const QList<QByteArray>& lines, const QString& path);
DeviceNamesReading ReadDeviceNames(const PathBytes& folder);

// The file's contents for these devices, in their order; a device without
// a name and place gets no section. UTF-8, lines ending in CR LF like
// ip.ini's.
QByteArray DeviceNamesContents(const std::vector<std::pair<DeviceAddress, DeviceLabel>>& devices);
