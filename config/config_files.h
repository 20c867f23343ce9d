#pragma once

#include "config/monitor_config.h"
#include "core/path_bytes.h"

#include <QLocale>

#include <vector>

// The three configuration files, read from `folder` (the working folder).
// Each function reads its file and nothing else: it returns the value or
// the error that stopped it, and shows, stores or stops nothing itself.

// "ip.ini": host;community;port of up to 20 devices, in file order. Lines
// after the twentieth are not even looked at.
ConfigLoad<std::vector<DeviceAddress>> LoadDeviceList(const PathBytes& folder);

// "caption.ini": the 14 column headings. The lines are sorted and line i's
// fields 0 to 13 go to headings i to i + 13, so a later line moves the
// headings along; only the first 14 of these places are shown. A file of
// more than 8 lines is refused before anything is taken.
ConfigLoad<ColumnCaptions> LoadColumnCaptions(const PathBytes& folder, const QLocale& locale = QLocale::system());

// "config.ini": the sorted lines' field 0 as an integer; the last line in
// sorted order stands. The default is 1 when the file has no lines.
ConfigLoad<int> LoadPollPeriod(const PathBytes& folder, const QLocale& locale = QLocale::system());

// The three files in the order they were always read. The errors come in
// that order too, one per file at most; the configuration is complete only
// when there are none.
struct ConfigReading {
    MonitorConfig config;
    std::vector<ConfigError> errors;
};
ConfigReading ReadConfiguration(const PathBytes& folder, const QLocale& locale = QLocale::system());
