#pragma once

#include "config/monitor_config.h"
#include "core/path_bytes.h"

// The pieces the loaders build their errors from.

// A configuration text quoted for a detail: in double quotes, shown as the
// grid shows texts, cut after 40 characters.
QString QuotedText(const Text& text);

// The error of a file that could not be read at all, with the cause found
// on the disk; `missingRemedy` is what to do when there is no such file.
ConfigError UnreadableFileError(const QString& file, const PathBytes& path, const QString& message,
                                const QString& missingRemedy);
