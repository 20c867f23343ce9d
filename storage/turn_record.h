#pragma once

#include "config/monitor_config.h"
#include "polling/device_turn.h"
#include "storage/measurement_reader.h"
#include "storage/stored_poll.h"

#include <QLocale>

// What the database keeps of a device's turn: its time in UTC, its line,
// host and port, what it answered with and each value of a known model
// (its number as the poll read it). An error is added by whoever learns of
// it.
// A short digest of a device's community: the same community gives the
// same tag, and the tag does not give the community back in the clear.
QString CommunityTag(const Text& community);

// Whether the database's device is the configured one: the same host, port
// and community.
bool IsStoredDevice(const StoredDevice& stored, const DeviceAddress& address);

StoredTurn StoredTurnOf(const DeviceTurn& turn, const DeviceAddress& address);
