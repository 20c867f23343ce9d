#pragma once

#include "core/text.h"

// The UDP port of a device from its port text in the device table. Throws
// AppError("'<text>' is not a valid integer value") for a text that is not a
// 32-bit integer. It is called before every query, so a bad port fails only
// when that device is polled, and before anything is sent to it.
int PortFromText(const Text& portText);
