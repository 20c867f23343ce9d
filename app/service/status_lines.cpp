/*
 * Turns monitor events into Hungarian text and writes such text to standard error. StatusLine
 * builds on DeviceWhere for the device's place in ip.ini and on StateText for what it does, and
 * PriorityOf ranks the same status for the caller to pass to StandardErrorLines::write. Device
 * texts go through Shown first, so they stay on one line. The functions share no state; the only
 * thing kept is whether the lines go to the journal.
 */
#include "app/service/status_lines.h"

#include "core/message_detail.h"
#include "core/text_encoding.h"
#include "polling/device_models.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Texts a device sent (its name, its description) may hold anything: a
// control character would end the line early or move a terminal's cursor.
QString Shown(const Text& bytes)
{
    // The check runs on the decoded text, and each control character becomes one space, so the
    // length stays: "a\tb" is shown as "a b".
    QString text = DisplayText(bytes);
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return text;
}

QString NameAndModel(const DeviceStatus& status)
{
    return QStringLiteral("név: „%1”, típus: %2").arg(Shown(status.name), Shown(status.model));
}

} // namespace

bool StandardErrorIsJournal()
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    // A value without a colon, or with nothing before it, cannot be a device and inode pair such
    // as "8:1234".
    if (colon <= 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = stream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
    struct stat info {};
    // The variable alone proves nothing: a process started with its standard error redirected
    // still inherits it. Only descriptor 2 having the same device and inode counts as the journal.
    if (!deviceOk || !inodeOk || ::fstat(2, &info) != 0)
        return false;
    return qulonglong(info.st_dev) == device && qulonglong(info.st_ino) == inode;
}

QString StandardErrorLines::line(LinePriority priority, const QString& text) const
{
    QString line = text;
    // The pair goes first, so a "\r\n" leaves one space; replaced singly, it would leave two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    // The enum's numbers are the prefix itself: Error gives "<3>". Changing them changes what the
    // journal reads.
    if (toJournal_)
        line.prepend(QStringLiteral("<%1>").arg(int(priority)));
    return line;
}

void StandardErrorLines::write(LinePriority priority, const QString& text, const QString& detail) const
{
    QString lines;
    // Message and detail are split before line() sees them, since line() would flatten their
    // breaks into spaces. Each part thus gets its own priority prefix, and empty parts write
    // nothing.
    for (const QString& part : MessageLines(text, detail).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines += line(priority, part) + QLatin1Char('\n');
    std::fputs(lines.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString StartLine(const MonitorStart& start)
{
    const QString metrics = start.metricsAddress.isEmpty()
                                ? QStringLiteral("nincsenek")
                                : QStringLiteral("%1://%2/metrics")
                                      .arg(start.metricsTls ? QStringLiteral("https") : QStringLiteral("http"),
                                           start.metricsAddress);
    // A period of zero or less is told as 1 second.
    return QStringLiteral("A Dravon5 checker elindult. Munkakönyvtár: %1; eszközök: %2; lekérdezés %3 "
                          "másodpercenként; metrikák: %4")
        .arg(start.folder.display())
        .arg(start.devices)
        .arg(std::max(start.pollPeriodSeconds, 1))
        .arg(metrics);
}

QString ReloadedLine(int devices, int limits)
{
    return QStringLiteral("Újraolvasva: %1 eszköz, %2 határ").arg(devices).arg(limits);
}

QString DeviceWhere(int device, const QByteArray& host)
{
    // Devices count from 0 but lines in ip.ini from 1, so device 1 is told as "2. sor".
    return QStringLiteral("ip.ini %1. sor, %2").arg(device + 1).arg(Shown(host));
}

QString LabelLines(const DeviceLabel& label)
{
    QString lines;
    if (!label.localName.isEmpty())
        lines += QStringLiteral("Név: %1\n").arg(label.localName);
    if (!label.place.isEmpty())
        lines += QStringLiteral("Hely: %1\n").arg(label.place);
    return lines;
}

QString StateText(const DeviceStatus& status)
{
    switch (status.state) {
    case DeviceState::Answering:
        return QStringLiteral("válaszol (%1)").arg(NameAndModel(status));
    case DeviceState::NotThermometer:
        return QStringLiteral("válaszol, de nem hőmérő (név: „%1”, leírás: „%2”)")
            .arg(Shown(status.name), Shown(status.model));
    case DeviceState::Silent:
        return QStringLiteral("nem válaszol");
    case DeviceState::Failing:
        return QStringLiteral("hiba: %1").arg(status.error);
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn about a state added later.
    return {};
}

QString StatusLine(const DeviceStatus& status)
{
    const QString where = DeviceWhere(status.device, status.host) + QStringLiteral(": ");
    // A count of similar errors comes before the state: with 3 of them the line tells the number
    // and the latest error, whatever the state is.
    if (status.similar > 0)
        return where + QStringLiteral("még %1 hasonló hiba (a legutóbbi: %2)").arg(status.similar).arg(status.error);
    // With no previous state both comparisons are false, so a device's first answer is told by
    // StateText and not as answering again.
    const bool wasDown = status.previous == DeviceState::Silent || status.previous == DeviceState::Failing;
    switch (status.state) {
    case DeviceState::Answering:
        return where +
               (wasDown ? QStringLiteral("újra válaszol (%1)").arg(NameAndModel(status)) : StateText(status));
    case DeviceState::NotThermometer:
        return where + StateText(status) +
               QStringLiteral("; ellenőrizze, hogy az ip.ini sora ennek a hőmérőnek a címét adja-e meg");
    case DeviceState::Silent:
        // "Többé" (any more) needs an earlier state; a device silent from its first status is told
        // simply as not answering.
        return where +
               (status.previous ? QStringLiteral("nem válaszol többé") : QStringLiteral("nem válaszol")) +
               QStringLiteral("; ellenőrizze, hogy a készülék be van-e kapcsolva és elérhető-e, és hogy az ip.ini "
                              "sorában a cím, a community és a port helyes-e");
    case DeviceState::Failing:
        return where + StateText(status);
    }
    return where;
}

LinePriority PriorityOf(const DeviceStatus& status)
{
    // Only the state decides, so a line that sums up similar errors ranks the same as the first of
    // them.
    switch (status.state) {
    case DeviceState::Answering:
        return LinePriority::Info;
    case DeviceState::NotThermometer:
        return LinePriority::Warning;
    case DeviceState::Silent:
    case DeviceState::Failing:
        return LinePriority::Error;
    }
    return LinePriority::Info;
}

QString NotificationFailedLine(const QString& channel, const QString& server, const QString& cause)
{
    // Without a server the channel stands alone, which avoids empty parentheses.
    const QString where = server.isEmpty() ? channel : QStringLiteral("%1 (%2)").arg(channel, server);
    QString line = QStringLiteral("Az értesítés nem ment ki: %1: %2").arg(where, cause);
    // Done on the finished line, so breaks from the channel, the server or the cause are all
    // caught.
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return line;
}

QString NotificationRetryLine(const QString& channel, const QString& server, const QString& cause, int delayMs)
{
    // Dividing by 1000.0 keeps fractions: 1500 ms is told as 1.5 seconds.
    QString line = QStringLiteral("Az értesítés most nem ment ki: %1 (%2): %3; %4 másodperc múlva újra próbálja.")
                       .arg(channel, server, cause)
                       .arg(delayMs / 1000.0);
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    return line;
}
