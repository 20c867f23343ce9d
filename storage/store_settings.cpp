#include "storage/store_settings.h"

#include "core/text_encoding.h"

#include <QList>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

namespace {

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
    const QList<QByteArray> lines = contents.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QString line = DisplayText(lines[index]).trimmed();
        if (index == 0 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inSection = line.compare(QStringLiteral("[adatbazis]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = equals < 0 ? QString() : line.mid(equals + 1);
        if (key == QLatin1String("nyers_napok")) {
            if (const std::optional<int> days = Number(value, 1, 3650))
                reading.settings.rawDays = *days;
            else
                bad << QString::number(index + 1);
        } else if (key == QLatin1String("osszesites_perc")) {
            const std::optional<int> minutes = Number(value, 1, 1440);
            if (minutes && 1440 % *minutes == 0)
                reading.settings.aggregateSeconds = *minutes * 60;
            else
                bad << QString::number(index + 1);
        } else {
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
    const int fd = ::open(folder.Join(StoreSettingsFile).CStr(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // A settings file is a few lines; anything past 64 KiB is not one.
    QByteArray contents(64 * 1024, Qt::Uninitialized);
    qsizetype size = 0;
    for (;;) {
        const ssize_t got = ::read(fd, contents.data() + size, size_t(contents.size() - size));
        if (got <= 0 || (size += got) == contents.size())
            break;
    }
    ::close(fd);
    contents.truncate(size);
    return ParseStoreSettings(contents);
}
