/*
 * Builds the texts that explain a fault and writes them to standard error. FaultDetail joins
 * place, cause and remedy, and MessageLines lays the result out under its message for
 * WriteMessageLines to print.
 */
#include "core/message_detail.h"

#include <QStringList>

#include <cstdio>

QString FaultDetail(const QString& where, const QString& cause, const QString& remedy)
{
    if (cause.isEmpty())
        return {};
    QString detail = where.isEmpty() ? cause : where + QStringLiteral(": ") + cause;
    // A cause that already ends in a full stop does not get a second one.
    if (!detail.endsWith(QLatin1Char('.')))
        detail += QLatin1Char('.');
    if (!remedy.isEmpty())
        detail += QStringLiteral("\nTeendő: ") + remedy;
    return detail;
}

QString FileLineText(const QString& path, int line)
{
    return line > 0 ? QStringLiteral("%1, %2. sor").arg(path).arg(line) : path;
}

QString MessageLines(const QString& text, const QString& detail)
{
    QString lines = text;
    // "\r\n" goes first, so that a pair becomes one blank and not two.
    lines.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    lines += QLatin1Char('\n');
    if (detail.isEmpty())
        return lines;
    // Each of the detail's lines on its own line, so that a journal or a
    // terminal shows them under the message they belong to.
    QString flat = detail;
    flat.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Empty lines in the detail are dropped, so no line holds only the indent.
    for (const QString& line : flat.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines += QStringLiteral("  ") + line + QLatin1Char('\n');
    return lines;
}

void WriteMessageLines(const QString& text, const QString& detail)
{
    std::fputs(MessageLines(text, detail).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}
