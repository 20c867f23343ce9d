#pragma once

#include "core/path_bytes.h"

#include <QString>

#include <optional>

// How long the database keeps what: raw readings for rawDays days, then
// only each interval's minimum, mean and maximum (kept for good).
struct StoreSettings {
    int rawDays = 31;
    int aggregateSeconds = 900;

    bool operator==(const StoreSettings&) const = default;
};

// The optional settings file of the working folder and its section.
inline constexpr char StoreSettingsFile[] = "beallitasok.ini";

// What the settings file gave: the settings (the defaults where it says
// nothing) and, when a line could not be taken, a message naming it; such a
// line keeps its default.
struct StoreSettingsReading {
    StoreSettings settings;
    std::optional<QString> warning;
};

// Reads "[adatbazis]" of "beallitasok.ini" in the folder: "nyers_napok"
// (days of raw readings, 1 to 3650) and "osszesites_perc" (minutes of an
// interval, 1 to 1440, a divisor of a day). A missing file gives the
// defaults.
StoreSettingsReading ReadStoreSettings(const PathBytes& folder);
// The same from the file's contents.
StoreSettingsReading ParseStoreSettings(const QByteArray& contents);
