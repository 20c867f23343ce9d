#pragma once

#include "app/command_line.h"

// Runs the monitor without a window until a signal or an error ends it, and
// returns the exit status. Creates the application object itself: one of
// Qt Core, so no display is needed.
int RunHeadless(int& argc, char** argv, const CommandLineOptions& options);
