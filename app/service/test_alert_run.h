#pragma once

#include "core/path_bytes.h"

#include <QString>

// What --test-alert did: one line per channel (delivered, or exactly why
// not), the faults of the settings, and the exit status: 0 only when every
// channel delivered.
struct TestAlertOutcome {
    int status = 0;
    QString report;     // standard output
    QString problems;   // standard error
};

// Sends a test notification through every channel of the folder's
// "beallitasok.ini" now, one attempt each, and waits for them: a command
// of its own, with no window to hold up.
TestAlertOutcome RunTestAlert(const PathBytes& folder, int timeoutMs = 20000);
