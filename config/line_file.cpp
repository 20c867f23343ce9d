#include "config/line_file.h"

#include <QFile>

QList<Text> SplitLines(const QByteArray& contents)
{
    qsizetype end = contents.indexOf('\0');
    if (end < 0)
        end = contents.size();

    QList<Text> lines;
    qsizetype start = 0;
    while (start < end) {
        qsizetype at = start;
        while (at < end && contents[at] != '\r' && contents[at] != '\n')
            ++at;
        lines.append(contents.mid(start, at - start));
        if (at < end) {
            const bool crLf = contents[at] == '\r' && at + 1 < end && contents[at + 1] == '\n';
            at += crLf ? 2 : 1;
        }
        start = at;
    }
    return lines;
}

std::optional<QList<Text>> ReadLines(const QString& path)
{
    QFile file(path);
    // Qt refuses to open a folder, so a folder named like the file is a
    // read failure as well.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return SplitLines(contents);
}
