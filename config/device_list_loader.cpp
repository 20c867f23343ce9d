#include "config/config_loaders.h"

#include "config/line_file.h"
#include "config/split_fields.h"

#include <algorithm>

void LoadDeviceList(MonitorState& state, AppShell& shell, const PathBytes& folder)
{
    const std::optional<QList<Text>> lines = ReadLines(folder.Join("ip.ini"), MaxDevices);
    if (!lines) {
        StopWithMessage(shell, QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl "
                                              "elérhető legyen!"));
        return;
    }

    // Lines after the twentieth are not even looked at, so a malformed tail
    // of a long file goes unnoticed.
    state.DeviceCount = static_cast<int>(std::min<qsizetype>(lines->size(), MaxDevices));

    QList<Text> fields;
    for (int device = 0; device < state.DeviceCount; ++device) {
        SplitFields(fields, lines->at(device), ';');
        for (const int field : {HostField, CommunityField, PortField}) {
            if (field >= fields.size()) {
                // The fields before the missing one stay stored; the count
                // of loaded devices is never set, which blanks the rows.
                StopWithMessage(shell, QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a "
                                                      "fájl elérhető legyen és a fájl ne tartalmazzon felesleges "
                                                      "üres sorokat!"));
                return;
            }
            state.DeviceTable[field][device] = fields[field];
        }
    }
    state.LoadedDeviceCount = state.DeviceCount;
}
