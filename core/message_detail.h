#pragma once

#include <QString>

// What a message adds to its own fixed text: where the fault is, what is
// wrong there and what to do about it, in Hungarian. A box shows it as its
// informative text; on standard error it follows the message's line.

// "where: cause.\nTeendő: remedy" (where: a file's full path and line, a
// device's line and host, an address). An empty cause gives an empty detail.
QString FaultDetail(const QString& where, const QString& cause, const QString& remedy);

// "<path>, <line>. sor" or, for the file as a whole (line 0), the path alone.
QString FileLineText(const QString& path, int line);

// A message for standard error: the text on one line (its line breaks
// become blanks), then every line of the detail on a line of its own,
// indented by two blanks. Ends with a line break.
QString MessageLines(const QString& text, const QString& detail);

// Writes MessageLines to standard error and flushes it.
void WriteMessageLines(const QString& text, const QString& detail);
