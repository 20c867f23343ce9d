#pragma once

#include "storage/csv_export.h"
#include "storage/stored_event.h"

#include <QByteArray>
#include <QLocale>
#include <QTimeZone>

#include <vector>

// The event history as CSV, as the readings' export writes it (UTF-8 with a
// byte-order mark, CR LF, the locale's separators, ISO 8601 local times),
// newest first: "Idő", "Esemény", "Sor", "Gép", "Név", "Érzékelő", "Szint",
// "Érték", "Határ", "Ki", "Szöveg".
QByteArray EventsCsv(const std::vector<StoredEvent>& events, const QLocale& locale,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());

// The kind of an event in a few Hungarian words ("riasztás", "nyugtázva").
QString EventKindText(const QString& kind);
