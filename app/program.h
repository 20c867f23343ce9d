#pragma once

#include "core/clock.h"
#include "app/main_window.h"
#include "app/message_prompter.h"
#include "core/monitor_state.h"
#include "core/path_bytes.h"

#include <QString>

// Everything the running program holds, built in start-up order: the state,
// the main window (whose creation reads the configuration from startFolder)
// and the hidden second window.
struct Program {
    explicit Program(const PathBytes& startFolder);

    MonitorState state;
    QtMessagePrompter prompter;
    SystemClock clock;
    Form1 form;
    Form2 settings;
};
