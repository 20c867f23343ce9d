#pragma once

#include "core/path_bytes.h"

// The database's file name, in the folder the daily log files go to.
inline constexpr char StoreFileName[] = "meresek.sqlite";

// Where the database of a working folder is: in "Adatok" below it when
// there is such a folder (where the log files go), otherwise in the
// working folder itself.
PathBytes StoreFileFor(const PathBytes& workingFolder);
