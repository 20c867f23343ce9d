/*
 * Creates the command and connects it to the watch. The caller must keep the returned object:
 * destroying it also ends the connection, and later changes run nothing.
 */
#include "app/alarm_start.h"

std::unique_ptr<AlarmCommand> StartAlarmCommand(const CommandLineOptions& options, AlarmWatch& alarms)
{
    if (options.alarmProgram.isEmpty())
        return nullptr;
    auto command = std::make_unique<AlarmCommand>(options.alarmProgram);
    QObject::connect(&alarms, &AlarmWatch::Changed, command.get(), &AlarmCommand::Run);
    return command;
}
