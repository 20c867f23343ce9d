#pragma once

#include "app/service/command_line.h"
#include "core/path_bytes.h"

#include <QByteArray>
#include <QString>

// What --discover gives: the ip.ini lines of the thermometers found, for
// standard output, what else answered and how the search went, for
// standard error, and the exit status (0 when a thermometer was found, 1
// when none was, 2 for a range that cannot be searched).
struct DiscoverOutcome {
    int status = ExitOk;
    QByteArray lines;
    QString messages;
};

// Searches the range on the event loop of an application object it makes
// when there is none; the working folder's ip.ini, when it can be read,
// says which thermometers are listed already.
DiscoverOutcome RunDiscover(const PathBytes& workingFolder, const DiscoverRequest& request);
