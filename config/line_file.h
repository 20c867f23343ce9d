#pragma once

#include "core/monitor_state.h"

#include <QList>
#include <QString>

#include <optional>

// Cuts file contents into lines as the configuration files are read: a line
// ends at CR LF, a lone LF or a lone CR; a break at the very end starts no
// further line, so empty contents have no lines. Everything from the first
// NUL byte on is ignored. The bytes are kept as they are; a byte-order mark
// stays part of the first line.
QList<Text> SplitLines(const QByteArray& contents);

// Reads a whole file and cuts it into lines as above. A missing file, a
// folder of that name or a file that cannot be opened or read gives nothing.
std::optional<QList<Text>> ReadLines(const QString& path);
