/*
 * Turns configuration faults into texts for the user: where the fault is, its cause and its
 * remedy.
 */
#include "config/config_error.h"

#include "config/line_file.h"
#include "core/message_detail.h"
#include "core/text_encoding.h"

QString ConfigErrorDetail(const ConfigError& error)
{
    return FaultDetail(FileLineText(error.path, error.line), error.cause, error.remedy);
}

QString QuotedText(const Text& text)
{
    constexpr qsizetype Longest = 40;
    QString shown = DisplayText(text);
    // Counted after decoding, in UTF-16 units and not in the file's bytes. The ellipsis and the
    // quotes come on top, so a text of 50 is shown as 43.
    if (shown.size() > Longest)
        shown = shown.left(Longest) + QStringLiteral("…");
    // A control character would break the detail's lines.
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

ConfigError UnreadableFileError(const QString& file, const PathBytes& path, const QString& message,
                                const QString& missingRemedy)
{
    const UnreadableFile why = UnreadableCause(path);
    QString remedy = why.missing ? missingRemedy
                                 : QStringLiteral("Tegyen a helyére egy olvasható közönséges fájlt (chmod a+r), "
                                                  "majd indítsa újra a programot.");
    return ConfigError{file, 0, why.cause, message, path.display(), remedy};
}
