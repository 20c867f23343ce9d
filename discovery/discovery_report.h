#pragma once

#include "config/monitor_config.h"
#include "core/text.h"
#include "discovery/device_discovery.h"

#include <QString>

#include <vector>

// The texts a search's findings are shown with, in the window and on the
// command line alike.

// The line of ip.ini for a thermometer found: "address;community;port".
Text IpIniLine(const DiscoveredDevice& device, const Text& community, int port);

// The 1-based line of `devices` that already names the address at that
// port (by the address itself), 0 when none does.
int ListedLine(const std::vector<DeviceAddress>& devices, std::uint32_t address, int port);

// A text a device sent, fit for one line: control characters become blanks.
QString DeviceSaid(const Text& bytes);

// One line about an address that answered: its model and generation and
// its name for a thermometer, its name and description for anything else.
QString AnswerText(const DiscoveredDevice& device);
