/*
 * Turns the settings file into StoreSettings, starting from the defaults and overwriting only what
 * a valid line gives. ReadStoreSettings deals with the file and its faults, then hands the bytes
 * to ParseStoreSettings, which works on contents alone. A problem never stops the caller: it
 * becomes a warning beside settings that are still within their ranges.
 */
#include "storage/store_settings.h"

#include "config/ini_line.h"
#include "core/regular_file.h"
#include "core/text_encoding.h"

#include <QList>
#include <QStringList>


namespace {

// The ok flag is needed because toInt gives 0 for an empty text, a word or a number too big for
// int. Both ends are allowed: with 1 to 3650, "3650" passes while "0" and "3651" give nothing.
std::optional<int> Number(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

StoreSettingsReading ParseStoreSettings(const QByteArray& contents)
{
    StoreSettingsReading reading;
    QStringList bad;
    bool inSection = false;
    // Empty lines keep their place in the list, so index + 1 is the line number an editor shows.
    const QList<QByteArray> lines = contents.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const std::optional<QString> meaningful = IniLine(lines[index], index == 0);
        if (!meaningful)
            continue;
        const QString& line = *meaningful;
        if (line.startsWith(u'[')) {
            inSection = line.compare(QStringLiteral("[adatbazis]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        // Lines of other sections, or before the first heading, are passed over without a warning.
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // Without "=" the position is -1, and left(-1) gives the whole line. A bare "nyers_napok"
        // is thus a known key with an empty value, which Number turns down, so the line is
        // reported.
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = equals < 0 ? QString() : line.mid(equals + 1);
        if (key == QLatin1String("nyers_napok")) {
            if (const std::optional<int> days = Number(value, 1, 3650))
                reading.settings.rawDays = *days;
            else
                bad << QString::number(index + 1);
        } else if (key == QLatin1String("osszesites_perc")) {
            const std::optional<int> minutes = Number(value, 1, 1440);
            // Only whole intervals may fill a day: 15 divides 1440 into 96 and is stored as 900
            // seconds, while 7 leaves 5 minutes over and is reported.
            if (minutes && 1440 % *minutes == 0)
                reading.settings.aggregateSeconds = *minutes * 60;
            else
                bad << QString::number(index + 1);
        } else {
            // An unknown key is reported too, so a misspelt one does not go unnoticed.
            bad << QString::number(index + 1);
        }
    }
    if (!bad.isEmpty())
        reading.warning = QStringLiteral("A beallitasok.ini [adatbazis] részének sorai nem értelmezhetők "
                                         "(sor: %1); ezek helyett az alapértékek érvényesek.")
                              .arg(bad.join(QStringLiteral(", ")));
    return reading;
}

StoreSettingsReading ReadStoreSettings(const PathBytes& folder)
{
    // A settings file is a few lines; anything past 64 KiB is not one.
    const PathBytes path = folder.join(StoreSettingsFile);
    const FileReading file = ReadRegularFile(path, 64 * 1024);
    // Tested before the other faults because the file is optional: its absence gives the defaults
    // without a warning.
    if (file.fault == FileFault::Missing)
        return {};
    if (file.fault) {
        StoreSettingsReading reading;
        reading.warning = QStringLiteral("A beallitasok.ini fájl (%1) nem olvasható: %2; helyette az alapértékek "
                                         "érvényesek.")
                              .arg(path.display(), file.fault == FileFault::NotRegular ? QStringLiteral("nem közönséges fájl")
                                   : file.fault == FileFault::TooLarge ? QStringLiteral("nagyobb 64 KiB-nál")
                                                                       : QStringLiteral("nincs jog olvasni, vagy olvasási hiba"));
        return reading;
    }
    return ParseStoreSettings(file.bytes);
}
