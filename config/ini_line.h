#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One line of an ini file as its readers see it: decoded, trimmed, the
// byte-order mark of the file's first line dropped. Nothing for a blank line
// or a comment (";" or "#"), which no reader looks at.
std::optional<QString> IniLine(const QByteArray& raw, bool firstLine);
