#pragma once

#include "core/monitor_state.h"

#include <string>
#include <vector>

// Readable views of the state the loaders fill, so that a failed comparison
// shows which entry differs.

// "[field][device] text" for every entry of the device table that is not empty.
inline std::vector<std::string> FilledDeviceEntries(const MonitorState& state)
{
    std::vector<std::string> entries;
    for (int field = 0; field < TableSize; ++field)
        for (int device = 0; device < TableSize; ++device)
            if (!state.DeviceTable[field][device].isEmpty())
                entries.push_back("[" + std::to_string(field) + "][" + std::to_string(device) + "] " +
                                  state.DeviceTable[field][device].toStdString());
    return entries;
}

// The same view of a device table given device by device, each device's
// stored fields in order.
inline std::vector<std::string> DeviceEntries(const std::vector<std::vector<Text>>& devices)
{
    MonitorState state;
    for (size_t device = 0; device < devices.size(); ++device)
        for (size_t field = 0; field < devices[device].size(); ++field)
            state.DeviceTable[field][device] = devices[device][field];
    return FilledDeviceEntries(state);
}

// All 21 column captions.
inline std::vector<std::string> Captions(const MonitorState& state)
{
    std::vector<std::string> captions;
    for (const Text& caption : state.ColumnCaptions)
        captions.push_back(caption.toStdString());
    return captions;
}

inline std::vector<std::string> NoCaptions()
{
    return std::vector<std::string>(TableSize);
}
