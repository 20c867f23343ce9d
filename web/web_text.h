#pragma once

#include "core/text.h"

#include <QString>

// A device's or a file's text as the page shows it: decoded as the grid
// decodes it (UTF-8, or Windows-1250 when the bytes are not UTF-8), with
// every control character and every bidirectional formatting character
// shown as U+FFFD, so a name can neither break a line nor turn the text
// around it.
QString ShownText(const Text& bytes);

// The text made safe inside an HTML element or a quoted attribute.
QString HtmlEscaped(const QString& text);
