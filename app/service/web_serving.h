#pragma once

#include "app/service/command_line.h"

class WebFace;

// Serves the web face at the command line's address: false, with the
// reason on standard error, when it cannot be started.
// Bound where others on the network can reach it without --web-config, it
// says so once on standard error and serves all the same.
bool ServeWebIfAsked(WebFace& web, const CommandLineOptions& options);

// Reads the --web-config file again (SIGHUP) and gives the server its TLS
// and passwords: one line on standard error either way. A file that cannot
// be read or used keeps the configuration the server has. Nothing without
// --web-config.
void ReloadWebConfigIfAsked(WebFace& web, const CommandLineOptions& options);
