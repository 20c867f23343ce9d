#pragma once

#include <QByteArray>

// The program that runs the monitor without a window: the same command
// line, linked with Qt Core and Network alone, so a service maps none of the
// window's libraries. The window program hands --headless and --init over
// to it.
inline constexpr char ServiceProgramName[] = "dravon5-checker-headless";

// Where the service program of this installation is: next to this program
// (a build folder) or in ../libexec/dravon5-checker below it (an installed
// one). Empty when neither holds an executable file of that name.
QByteArray ServiceProgramPath();

// Replaces this process by the service program, with the same arguments
// and environment (the process id stays, as a service manager expects).
// Returns only when there is no service program or it could not be
// started; the caller then runs the service itself.
void HandOverToService(char** argv);
