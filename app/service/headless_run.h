#pragma once

#include "app/service/command_line.h"

#include <optional>

// Runs the monitor without a window until a signal or an error ends it, and
// returns the exit status. Creates the application object itself: one of
// Qt Core, so no display is needed.
int RunHeadless(int& argc, char** argv, const CommandLineOptions& options);

// The runs that set a folder up (--init) or write the database's CSV
// (--export) and end: their exit status, after their output. Nothing for
// any other run.
std::optional<int> RunFolderCommand(const CommandLineOptions& options);
