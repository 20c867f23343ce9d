#pragma once

#include "core/app_shell.h"
#include "core/monitor_state.h"
#include "core/path_bytes.h"

#include <QLocale>
#include <QString>

// The three configuration files, read once at start from `folder` (the
// working folder the program was started in). Each loader reports its own
// failure through StopWithMessage and returns; whatever it stored before
// the failing field stays in the state, and the next loader still runs.

// "ip.ini": host;community;port of up to 20 devices, in file order, into
// DeviceTable, DeviceCount and, once every line parsed, LoadedDeviceCount.
// Port texts are stored unconverted.
void LoadDeviceList(MonitorState& state, AppShell& shell, const PathBytes& folder);

// "caption.ini": the sorted lines, line i's fields 0 to 13 into
// ColumnCaptions entries i to i + 13. A file of more than 8 lines would run
// past the last entry and is refused before anything is stored.
void LoadColumnCaptions(MonitorState& state, AppShell& shell, const PathBytes& folder,
                        const QLocale& locale = QLocale::system());

// "config.ini": the sorted lines' field 0 as an integer into
// PollPeriodTicks; the last line in sorted order stands.
void LoadPollPeriod(MonitorState& state, AppShell& shell, const PathBytes& folder,
                    const QLocale& locale = QLocale::system());
