/*
 * Decodes and trims one raw line, giving nothing for blanks and comments.
 */
#include "config/ini_line.h"

#include "core/text_encoding.h"

std::optional<QString> IniLine(const QByteArray& raw, bool firstLine)
{
    QString line = DisplayText(raw).trimmed();
    // Trimmed again, so a comment indented after the mark is still recognised.
    if (firstLine && line.startsWith(QChar(0xFEFF)))
        line = line.mid(1).trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
        return std::nullopt;
    return line;
}
