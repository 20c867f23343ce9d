#include "config/config_files.h"

#include "config/line_file.h"
#include "config/split_fields.h"

#include <algorithm>

namespace {

ConfigError DeviceListError(int line, QString cause, QString message)
{
    return ConfigError{QStringLiteral("ip.ini"), line, std::move(cause), std::move(message)};
}

} // namespace

ConfigLoad<std::vector<DeviceAddress>> LoadDeviceList(const PathBytes& folder)
{
    ConfigLoad<std::vector<DeviceAddress>> result;
    const std::optional<QList<Text>> lines = ReadLines(folder.Join("ip.ini"), MaxDevices);
    if (!lines) {
        result.error = DeviceListError(0, QStringLiteral("the file cannot be read"),
                                       QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a "
                                                      "fájl elérhető legyen!"));
        return result;
    }

    const int count = static_cast<int>(std::min<qsizetype>(lines->size(), MaxDevices));
    QList<Text> fields;
    for (int line = 0; line < count; ++line) {
        SplitFields(fields, lines->at(line), ';');
        if (fields.size() < 3) {
            result.error = DeviceListError(
                line + 1, QStringLiteral("a line needs host;community;port"),
                QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető legyen és a "
                               "fájl ne tartalmazzon felesleges üres sorokat!"));
            return result;
        }
        result.value.push_back(DeviceAddress{fields[0], fields[1], fields[2]});
    }
    return result;
}
