#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// An 8-bit text kept as the bytes it came as: from a configuration file,
// from a device's reply, or one of the program's own Windows-1250 texts.
using Text = QByteArray;

// A 24-bit colour with red in the lowest byte, then green, then blue.
using Colour = std::uint32_t;

inline constexpr int TableSize = 21;    // entries of DeviceTable and ColumnCaptions
inline constexpr int MaxDevices = 20;   // devices read from "ip.ini"
inline constexpr int GridColumns = 14;
inline constexpr int GridRows = 10;     // rows the grid has at least; rows up to 20 are stored
inline constexpr int SlotCount = 13;

// Fields of a DeviceTable entry.
inline constexpr int HostField = 0;
inline constexpr int CommunityField = 1;
inline constexpr int PortField = 2;

// The readings of one device's turn: slot 0 the device name, then values
// and sensor names, or the placeholders of a failure row.
using ReadingSlots = std::array<Text, SlotCount>;

// All state of the monitor, shared by reference between the steps.
struct MonitorState {
    MonitorState() { RowReplyOk.fill(true); }

    // DeviceTable[field][device]
    std::array<std::array<Text, TableSize>, TableSize> DeviceTable{};
    int DeviceCount = 0;
    int LoadedDeviceCount = 0;
    std::array<Text, TableSize> ColumnCaptions{};
    int PollPeriodTicks = 1;
    int TickCount = 0;
    int CurrentRow = 1;
    int CurrentDevice = 0;
    Text DeviceModel;
    Text MibGeneration;
    bool LastReplyOk = true;
    bool CaptionUpdating = false;
    Colour NormalCellColor = 0xFFFFFF;
    Colour ValueFontColor = 0x000000;
    int DefaultSnmpPort = 161;
    QString LogFilePath;

    // Whether the device shown in each grid row answered when its row was
    // last written. A row is painted from its own device's outcome, so one
    // silent device never recolours the rows of the others.
    std::array<bool, TableSize> RowReplyOk{};

    // Per device, what it was last recognised as in this run (empty until
    // then): one of the four model names and its MIB generation. They stand
    // in when a later identification answer gives no value, and they keep a
    // device that falls silent in its place in the log.
    std::array<Text, TableSize> RecognisedModel{};
    std::array<Text, TableSize> RecognisedGeneration{};
};
