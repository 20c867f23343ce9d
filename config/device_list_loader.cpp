/*
 * Turns ip.ini into a list of device addresses, one per line in file order. ReadLines supplies the
 * raw lines and SplitFields cuts each at its semicolons; the first line with fewer than three
 * fields ends the loading, and DeviceLineFault then works out the likeliest cause for the error.
 * The result can hold devices and an error together.
 */
#include "config/config_files.h"

#include "config/config_error.h"
#include "config/line_file.h"
#include "config/split_fields.h"

#include <algorithm>

namespace {

const QString UnreadableMessage =
    QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen!");
const QString BadLineMessage = QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl "
                                              "elérhető legyen és a fájl ne tartalmazzon felesleges üres sorokat!");
const QString LineForm = QStringLiteral("Minden sor egy eszköz, gép;community;port alakban, pontosvesszővel "
                                        "elválasztva, például 192.168.1.20;public;161.");

struct LineFault {
    QString cause;
    QString remedy;
};

// What is wrong with a line of fewer than three fields. The community is
// never quoted: it is the device's password.
LineFault DeviceLineFault(const Text& line, const QList<Text>& fields, bool lastLine)
{
    const QString fix = QStringLiteral(" Javítsa a sort, majd indítsa újra a programot.");
    // Tested first, because an empty line would otherwise fall through to the last return and be
    // reported as lacking a community and port.
    if (line.isEmpty()) {
        return {lastLine ? QStringLiteral("üres sor a fájl végén") : QStringLiteral("üres sor"),
                QStringLiteral("Törölje az üres sort: az ip.ini minden sora egy eszköz, üres sor nem lehet "
                               "benne, a fájl végén sem.")};
    }
    if (fields.size() == 1 && line.contains(',')) {
        return {QStringLiteral("a mezőket vessző választja el, pontosvessző helyett"), LineForm + fix};
    }
    if (fields.size() == 2 && fields[0].contains(':')) {
        return {QStringLiteral("a port kettősponttal a gép után áll (%1), nem a harmadik mezőben")
                    .arg(QuotedText(fields[0])),
                LineForm + fix};
    }
    if (fields.size() == 2)
        return {QStringLiteral("hiányzik a port (a harmadik mező)"), LineForm + fix};
    return {QStringLiteral("hiányzik a community és a port (a sorban nincs pontosvessző)"), LineForm + fix};
}

} // namespace

ConfigLoad<std::vector<DeviceAddress>> LoadDeviceList(const PathBytes& folder)
{
    ConfigLoad<std::vector<DeviceAddress>> result;
    const PathBytes path = folder.join("ip.ini");
    // The bound keeps lines after the first MaxDevices from being read as devices or reported as
    // faults.
    const std::optional<QList<Text>> lines = ReadLines(path, MaxDevices);
    if (!lines) {
        result.error = UnreadableFileError(
            QStringLiteral("ip.ini"), path, UnreadableMessage,
            QStringLiteral("Írja meg az ip.ini-t a munkakönyvtárban (mintája az ip.ini.pelda, amelyet a "
                           "dravon5-checker --init elkészít). ") +
                LineForm);
        return result;
    }

    const int count = static_cast<int>(std::min<qsizetype>(lines->size(), MaxDevices));
    QList<Text> fields;
    for (int line = 0; line < count; ++line) {
        SplitFields(fields, lines->at(line), ';');
        if (fields.size() < 3) {
            const LineFault fault = DeviceLineFault(lines->at(line), fields, line + 1 == lines->size());
            // Lines are not sorted here, so index plus one is the line number in the file. Devices
            // from the lines before it stay in result.value.
            result.error = ConfigError{QStringLiteral("ip.ini"), line + 1, fault.cause, BadLineMessage,
                                       path.display(), fault.remedy};
            return result;
        }
        // Just fields 0 to 2 are taken, so further fields on a line are ignored without an error.
        result.value.push_back(DeviceAddress{fields[0], fields[1], fields[2]});
    }
    return result;
}
