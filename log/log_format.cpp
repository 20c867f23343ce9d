#include "log/log_format.h"

#include "polling/device_models.h"

namespace {

bool IsZoneFiller(QChar c)
{
    return c.isSpace() || c == u'(' || c == u'[' || c == u',';
}

bool IsZoneCloser(QChar c)
{
    return c.isSpace() || c == u')' || c == u']' || c == u',';
}

} // namespace

QString LogDateText(const QLocale& locale, const QDate& date)
{
    return locale.toString(date, QLocale::ShortFormat);
}

QString LogTimeFormat(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString reduced;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        if (c == u'\'') {
            // Quoted text is copied with its quotes (and '' inside), so the
            // time formatter still reads it as text.
            qsizetype end = i + 1;
            while (end < format.size()) {
                if (format[end] == u'\'') {
                    if (end + 1 < format.size() && format[end + 1] == u'\'') {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            end = qMin(end + 1, format.size());
            reduced += format.mid(i, end - i);
            i = end;
        } else if (c == u't' || c == u'z') {
            // The zone (and milliseconds, should a format carry them) go
            // together with the blank, comma or brackets set around them,
            // so "h:mm:ss AP, t" and "H:mm:ss (t)" leave no stray marks.
            while (i < format.size() && format[i] == c)
                ++i;
            while (!reduced.isEmpty() && IsZoneFiller(reduced.back()))
                reduced.chop(1);
            while (i < format.size() && IsZoneCloser(format[i]))
                ++i;
        } else {
            reduced += c;
            ++i;
        }
    }
    return reduced.trimmed();
}

QString LogTimeText(const QLocale& locale, const QTime& time)
{
    return locale.toString(time, LogTimeFormat(locale));
}

QString LogFileName(const QString& dateText)
{
    QString name = dateText;
    name.replace(u'/', u'-');
    return name + QStringLiteral("txt");
}

int LoggedSlotCount(const Text& model)
{
    const DeviceModel* known = FindModel(model);
    return known ? known->loggedSlots : 0;
}

Text LogRecord(const Text& dateText, const Text& timeText, const ReadingSlots& readings, int slotCount)
{
    Text record = dateText;
    record += ';';
    record += timeText;
    for (int k = 1; k <= slotCount && k < SlotCount; ++k) {
        record += ';';
        record += readings[static_cast<size_t>(k)];
    }
    return record;
}
