#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Qt asks the session bus, on the window's own thread and without a
// time-out, about accessibility, a global menu and a tray; a bus that
// takes connections and never answers would hold the window for good. So
// before the window exists the bus is asked once, with a time-out, whether
// it answers at all.

// The address of the session bus as libdbus would take it: the environment's
// DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when it exists.
QByteArray SessionBusAddress();

// Whether a bus at the address answers the first step of a connection (its
// authentication) within timeoutMs. True as well for an address that cannot
// be probed here (not a Unix socket): it is left to whoever uses it. False
// for a socket that cannot be reached at all, or one that stays silent.
bool SessionBusAnswers(const QByteArray& address, int timeoutMs);

// Checks the session bus before the window's application object exists.
// When it does not answer, the process's environment is pointed at no bus,
// so every later lookup fails at once instead of waiting, and the reason is
// returned for a line on standard error.
std::optional<QString> KeepSilentSessionBusAway(int timeoutMs = 2000);
