/*
 * Keeps the grid's column widths as one list of decimal numbers in a per-user INI file; loading
 * yields either a full set within bounds or nothing.
 */
#include "display/column_width_settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString WidthsKey = QStringLiteral("grid/columnWidths");

} // namespace

QString ColumnWidthsFile()
{
    // Where QSettings keeps an organisation's and application's user
    // settings on Linux; asked anew each time, so the folder follows
    // XDG_CONFIG_HOME as it is now.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/dravon5-checker/dravon5-checker.conf");
}

std::optional<StatusGrid::ColumnWidths> LoadColumnWidths()
{
    const QSettings settings(ColumnWidthsFile(), QSettings::IniFormat);
    const QStringList texts = settings.value(WidthsKey).toStringList();
    // A missing key reads as an empty list, so it ends here too.
    if (texts.size() != GridColumns)
        return std::nullopt;
    StatusGrid::ColumnWidths widths{};
    for (int column = 0; column < GridColumns; ++column) {
        bool ok = false;
        const int width = texts[column].trimmed().toInt(&ok);
        // One bad entry drops the whole set: 15 is below the minimum of 16, and "abc" leaves ok
        // false.
        if (!ok || width < StatusGrid::MinColumnWidth || width > StatusGrid::MaxColumnWidth)
            return std::nullopt;
        widths[static_cast<std::size_t>(column)] = width;
    }
    return widths;
}

bool SaveColumnWidths(const StatusGrid::ColumnWidths& widths)
{
    QSettings settings(ColumnWidthsFile(), QSettings::IniFormat);
    QStringList texts;
    for (const int width : widths)
        texts << QString::number(width);
    settings.setValue(WidthsKey, texts);
    // setValue alone may leave the change in memory; sync writes it out now, so that status can
    // tell of a failed write.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
