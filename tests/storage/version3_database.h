#pragma once

// A measurement database as version 3 of the program wrote it: a row per
// turn and per reading, a row per sensor and interval. The migration's
// tests start from it.
#include "storage/sqlite_connection.h"
#include "storage/stored_poll.h"

#include <QString>

#include <vector>

// Writes the polls into the file (made at version 3 when it is new), the
// readings summed into intervals of aggregateSeconds, all in one
// transaction.
void WriteVersion3(const QString& file, const std::vector<StoredPoll>& polls, int aggregateSeconds = 900);
