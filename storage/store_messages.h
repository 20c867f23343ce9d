#pragma once

#include "storage/measurement_db.h"

#include <QString>

// What the user is told when the database cannot be written, naming the
// file: polling and the daily log go on either way.
QString StoreFailureMessage(const StoreFailure& failure, const QString& file);
// The queue of polls waiting for the database was full: the oldest went.
QString StoreQueueFullMessage(const QString& file);
// The database is written again after a failure.
QString StoreRecoveredMessage(const QString& file);

// The move of an older database into the compact rows, under way (percent
// done) and finished.
QString StoreMigratingMessage(const QString& file, int percent);
QString StoreMigratedMessage(const QString& file);
