#pragma once

#include "alarm/alarm_command.h"
#include "alarm/alarm_watch.h"
#include "app/command_line.h"

#include <memory>

// Runs the command line's alarm program for every change the watch tells,
// for the window and the headless monitor alike. Null when none was asked
// for.
std::unique_ptr<AlarmCommand> StartAlarmCommand(const CommandLineOptions& options, AlarmWatch& alarms);
