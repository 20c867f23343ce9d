/*
 * Maps device addresses to the names and places the user gave them, reading and writing nevek.ini.
 * Section headers and devices both pass through DeviceNameKey, so a label is found however the
 * host's case or the port's digits were written. ParseDeviceNames walks the lines with the current
 * section's key as its state and collects errors while it goes on, and DeviceNamesContents writes
 * sections in a form that SectionKey can take apart again.
 */
#include "config/device_names.h"

#include "config/ini_line.h"
#include "config/config_error.h"
#include "config/line_file.h"
#include "core/text_encoding.h"

namespace {

const QString BadFileMessage = QStringLiteral("A nevek.ini egy sora nem használható; az eszköz a saját nevével látszik.");
const QString FixLine = QStringLiteral("Javítsa a sort (vagy adja meg a nevet az Eszközök ablak Név és Hely "
                                       "oszlopában), majd mentse az eszközlistát, vagy küldjen SIGHUP jelet a "
                                       "szolgáltatásnak.");

// "host" or "host:port" of a section's brackets, as a key.
QString SectionKey(const QString& address)
{
    QString host = address.trimmed();
    QString port = QStringLiteral("161");
    if (host.startsWith(u'[')) {
        // "[fe80::1]:16100" or "[fe80::1]"
        const qsizetype close = host.indexOf(u']');
        // For "[fe80::1]:16100" the closing bracket is at 8, so the host is the 7 characters from
        // 1 and the rest is ":16100". Without a closing bracket the text stays whole as the host.
        if (close > 0) {
            const QString rest = host.mid(close + 1);
            if (rest.startsWith(u':'))
                port = rest.mid(1);
            host = host.mid(1, close - 1);
        }
    } else if (host.count(u':') == 1) {
        const qsizetype colon = host.indexOf(u':');
        port = host.mid(colon + 1);
        host = host.left(colon);
    }
    return DeviceNameKey(host, port);
}

// The default remedy suits a bad line; a repeated section passes its own.
ConfigError LineError(const QString& path, int line, const QString& cause, const QString& remedy = FixLine)
{
    return ConfigError{QString::fromLatin1(DeviceNamesFile), line, cause, BadFileMessage, path, remedy};
}

// A value as it is written in the file: on one line, nothing around it.
QString FileValue(const QString& text)
{
    // A line break inside a value would start a new line in the file and be read back as a
    // separate entry, so control characters become spaces.
    QString value = text.trimmed();
    for (QChar& c : value)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return value;
}

} // namespace

QString DeviceNameKey(const QString& host, const QString& port)
{
    bool number = false;
    const int value = port.trimmed().toInt(&number);
    // Going through the integer makes "0161" and "161" the same key. Text that toInt refuses, an
    // empty port included, goes in trimmed.
    return host.trimmed().toLower() + u':' + (number ? QString::number(value) : port.trimmed());
}

QString DeviceNameKey(const DeviceAddress& device)
{
    return DeviceNameKey(DisplayText(device.host), DisplayText(device.port));
}

DeviceLabel LabelFor(const DeviceNames& names, const DeviceAddress& device)
{
    const auto found = names.find(DeviceNameKey(device));
    return found == names.end() ? DeviceLabel{} : found->second;
}

std::optional<QString> DeviceLabelProblem(const QString& text)
{
    // The size counts UTF-16 units: 80 pass, 81 do not.
    if (text.size() > MaxDeviceLabelLength)
        return QStringLiteral("hosszabb %1 karakternél").arg(MaxDeviceLabelLength);
    for (const QChar c : text) {
        // The loop sees single UTF-16 units, so a character outside the Basic Multilingual Plane,
        // such as an emoji, shows up as surrogates and is refused too.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c.isSurrogate())
            return QStringLiteral("vezérlőkaraktert tartalmaz");
    }
    return std::nullopt;
}

DeviceNamesReading ParseDeviceNames(const QList<QByteArray>& lines, const QString& path)
{
    DeviceNamesReading reading;
    std::map<QString, int> sectionLines;
    QString key;   // the section being read; empty before the first
    // The values under a section header that could not be read belong to
    // no device; the header's error says so once for all of them.
    bool badSection = false;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // Counted from the index before blank lines and comments are skipped, so errors name the
        // line as the file has it.
        const int lineNumber = static_cast<int>(index + 1);
        const std::optional<QString> meaningful = IniLine(lines[index], index == 0);
        if (!meaningful)
            continue;
        const QString& line = *meaningful;
        if (line.startsWith(u'[')) {
            // The length test refuses "[]"; the shortest header taken has one character between
            // its brackets.
            badSection = !line.endsWith(u']') || line.size() < 3;
            if (badSection) {
                key.clear();
                reading.errors.push_back(LineError(path, lineNumber, QStringLiteral("a szakasz fejléce nem [cím] "
                                                                                    "vagy [cím:port] alakú")));
                continue;
            }
            // Takes off the outer brackets alone: "[[fe80::1]:16100]" leaves "[fe80::1]:16100" for
            // SectionKey.
            key = SectionKey(line.mid(1, line.size() - 2));
            // emplace leaves an existing entry alone, so a third section for one device still
            // points to the line of the first.
            const auto [seen, fresh] = sectionLines.emplace(key, lineNumber);
            // A repeated section is reported but still read into the same label: its values
            // replace earlier ones, and a value it does not give stays from before.
            if (!fresh) {
                reading.errors.push_back(LineError(
                    path, lineNumber,
                    QStringLiteral("ez az eszköz (%1) korábban is szerepel (%2. sor); az utóbbi értékei érvényesek")
                        .arg(key)
                        .arg(seen->second),
                    QStringLiteral("Vonja össze a két szakaszt egybe.")));
            }
            reading.names[key];
            continue;
        }
        if (badSection)
            continue;
        // The first equals sign divides the line, so "nev=A=B" gives the value "A=B".
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            reading.errors.push_back(
                LineError(path, lineNumber, QStringLiteral("a sor se nem [cím], se nem nev=… vagy hely=…")));
            continue;
        }
        const QString name = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        // With bad sections already skipped above, an empty key means that no header has come yet.
        if (key.isEmpty()) {
            reading.errors.push_back(LineError(path, lineNumber,
                                               QStringLiteral("a %1 érték előtt nincs [cím] szakasz, így nem "
                                                              "tudni, melyik eszközé")
                                                   .arg(QuotedText(name.toUtf8()))));
            continue;
        }
        const bool isName = name == QLatin1String("nev") || name == QStringLiteral("név");
        if (!isName && name != QLatin1String("hely")) {
            reading.errors.push_back(LineError(
                path, lineNumber,
                QStringLiteral("ismeretlen kulcs: %1; a szakaszban nev= és hely= állhat").arg(QuotedText(name.toUtf8()))));
            continue;
        }
        // A refused value leaves the label as it was. An empty value passes, so a later "nev="
        // clears a name set earlier for the same device.
        if (const std::optional<QString> problem = DeviceLabelProblem(value)) {
            reading.errors.push_back(LineError(
                path, lineNumber, QStringLiteral("a(z) %1 %2").arg(isName ? QStringLiteral("név") : QStringLiteral("hely"), *problem)));
            continue;
        }
        DeviceLabel& label = reading.names[key];
        (isName ? label.localName : label.place) = value;
    }
    // A section that names nothing is no label.
    std::erase_if(reading.names, [](const auto& entry) { return entry.second.isEmpty(); });
    return reading;
}

DeviceNamesReading ReadDeviceNames(const PathBytes& folder)
{
    const PathBytes path = folder.join(DeviceNamesFile);
    const std::optional<QList<Text>> lines = ReadLines(path);
    if (!lines) {
        const UnreadableFile why = UnreadableCause(path);
        if (why.missing)
            return {};
        DeviceNamesReading reading;
        reading.errors.push_back(ConfigError{QString::fromLatin1(DeviceNamesFile), 0, why.cause,
                                             QStringLiteral("A nevek.ini nem olvasható; az eszközök a saját "
                                                            "nevükkel látszanak."),
                                             path.display(),
                                             QStringLiteral("Tegyen a helyére egy olvasható közönséges fájlt "
                                                            "(chmod a+r), majd küldjen SIGHUP jelet vagy mentse "
                                                            "az eszközlistát.")});
        return reading;
    }
    return ParseDeviceNames(*lines, path.display());
}

QByteArray DeviceNamesContents(const std::vector<std::pair<DeviceAddress, DeviceLabel>>& devices)
{
    // The leading semicolon makes IniLine skip this line when the file is read back.
    QByteArray contents = "; A figyelt eszközök helyi neve és helye, címük (és portjuk) szerint.\r\n";
    for (const auto& [device, label] : devices) {
        // Labels are not checked here: one that is too long is written, but ParseDeviceNames will
        // refuse it, so DeviceLabelProblem has to be asked beforehand.
        const QString name = FileValue(label.localName);
        const QString place = FileValue(label.place);
        if (name.isEmpty() && place.isEmpty())
            continue;
        const QString host = DisplayText(device.host).trimmed();
        const QString port = DisplayText(device.port).trimmed();
        // The key as it is matched, so a host that has a colon of its own
        // (IPv6) keeps it apart from the port.
        const QString address = host.contains(u':') ? u'[' + host + QStringLiteral("]:") + port : host + u':' + port;
        // The port is written even when it is 161. Host "fe80::1" with port 161 becomes
        // "[[fe80::1]:161]", which SectionKey turns back into the device's own key.
        contents += "\r\n[" + address.toUtf8() + "]\r\n";
        if (!name.isEmpty())
            contents += "nev=" + name.toUtf8() + "\r\n";
        if (!place.isEmpty())
            contents += "hely=" + place.toUtf8() + "\r\n";
    }
    return contents;
}
