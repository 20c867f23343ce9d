// Local names and places of the devices (nevek.ini), found by host and port.
#include "config/device_names.h"

#include "config_folder.h"
#include "core/path_bytes.h"

#include <gtest/gtest.h>

namespace {

// Cuts at LF and drops one CR before it. Contents that end with a line break give a last empty
// line, which the parser has to accept without an error.
QList<QByteArray> NamesFileLines(const QByteArray& contents)
{
    QList<QByteArray> lines = contents.split('\n');
    for (QByteArray& line : lines)
        line = line.endsWith('\r') ? line.chopped(1) : line;
    return lines;
}

// The arguments come as host, port, community, while DeviceAddress is filled as host, community,
// port. The community has a default because the lookup does not depend on it.
DeviceAddress Device(const char* host, const char* port, const char* community = "public")
{
    return DeviceAddress{host, community, port};
}

TEST(DeviceNames, ADeviceIsFoundByItsHostAndPortWhateverItsCommunity)
{
    // Also covers a comment line, a key in capitals with an accent, blanks around key and value,
    // and a section with no keys at all.
    const QByteArray file = "; megjegyzés\r\n"
                            "[192.168.1.20]\r\n"
                            "nev=Szerverterem A\r\n"
                            "hely=3. rack\r\n"
                            "[10.0.0.7:16100]\r\n"
                            "NÉV = Raktár \r\n"
                            "[Thermo.Example]\r\n"
                            "hely=Pince\r\n"
                            "[fe80::1]\r\n"
                            "nev=Hatos\r\n"
                            "[[fe80::2]:1161]\r\n"
                            "nev=Hatos kettő\r\n"
                            "[10.0.0.9]\r\n";
    const DeviceNamesReading reading = ParseDeviceNames(NamesFileLines(file), QStringLiteral("/m/nevek.ini"));
    EXPECT_TRUE(reading.errors.empty());
    struct Case {
        DeviceAddress device;
        DeviceLabel label;
    };
    // The port is compared as a number, so " 0161 " finds the section of port 161, and the host
    // without regard to case, so "thermo.example" finds "[Thermo.Example]". A device without a
    // section gets an empty label.
    const Case cases[] = {
        {Device("192.168.1.20", "161"), {QStringLiteral("Szerverterem A"), QStringLiteral("3. rack")}},
        {Device("192.168.1.20", " 0161 ", "titok"), {QStringLiteral("Szerverterem A"), QStringLiteral("3. rack")}},
        {Device("192.168.1.20", "162"), {}},
        {Device("10.0.0.7", "16100"), {QString::fromUtf8("Raktár"), {}}},
        {Device("10.0.0.7", "161"), {}},
        {Device("thermo.example", "161"), {{}, QStringLiteral("Pince")}},
        {Device("fe80::1", "161"), {QStringLiteral("Hatos"), {}}},
        {Device("fe80::2", "1161"), {QString::fromUtf8("Hatos kettő"), {}}},
        {Device("10.0.0.9", "161"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.host.toStdString() + ":" + c.device.port.toStdString());
        EXPECT_EQ(LabelFor(reading.names, c.device), c.label);
    }
    // A section that names nothing is no label.
    EXPECT_EQ(reading.names.count(QStringLiteral("10.0.0.9:161")), 0u);
}

// Each case holds one fault and must give exactly one error, while the good values around it still
// reach the device.
TEST(DeviceNames, ABadLineIsToldWithItsLineAndCostsOnlyItsValue)
{
    struct Case {
        const char* name;
        QByteArray contents;
        int line;
        // Only a part of the cause, looked for with contains.
        const char* cause;
        DeviceLabel left;   // what 10.0.0.1:161 still gets
    };
    const Case cases[] = {
        {"a value before any section", "nev=A\n[10.0.0.1]\nhely=B\n", 1, "nincs [cím] szakasz", {{}, "B"}},
        {"an unknown key", "[10.0.0.1]\nnev=A\nszin=piros\n", 3, "ismeretlen kulcs", {"A", {}}},
        {"neither a section nor a key", "[10.0.0.1]\nnev=A\nvalami\n", 3, "se nem [cím]", {"A", {}}},
        {"an unclosed section", "[10.0.0.1\nnev=A\n[10.0.0.1]\nhely=B\n", 1, "szakasz fejléce", {{}, "B"}},
        {"a control character", "[10.0.0.1]\nnev=A\x01" "B\nhely=C\n", 2, "vezérlőkarakter", {{}, "C"}},
        {"too long", "[10.0.0.1]\nnev=" + QByteArray(81, 'x') + "\nhely=C\n", 2, "hosszabb 80", {{}, "C"}},
        {"the same device twice", "[10.0.0.1]\nnev=A\n[10.0.0.1:161]\nhely=B\n", 3,
         "(10.0.0.1:161) korábban is szerepel (1. sor)", {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceNamesReading reading = ParseDeviceNames(NamesFileLines(c.contents), QStringLiteral("/m/nevek.ini"));
        // Stops the test unless there is exactly one error, since front() of an empty container is
        // undefined.
        ASSERT_EQ(reading.errors.size(), 1u);
        const ConfigError& error = reading.errors.front();
        // The file field carries the bare name, the path field the full path that was passed in.
        EXPECT_EQ(error.file, QStringLiteral("nevek.ini"));
        EXPECT_EQ(error.path, QStringLiteral("/m/nevek.ini"));
        EXPECT_EQ(error.line, c.line);
        EXPECT_TRUE(error.cause.contains(QString::fromUtf8(c.cause))) << error.cause.toStdString();
        EXPECT_FALSE(error.remedy.isEmpty());
        EXPECT_TRUE(ConfigErrorDetail(error).contains(QStringLiteral("/m/nevek.ini")));
        EXPECT_EQ(LabelFor(reading.names, Device("10.0.0.1", "161")), c.left);
    }
}

TEST(DeviceNames, WhatTheEditorWritesReadsBackToTheSameLabels)
{
    // The order matters: the first four must come back unchanged, the fifth is changed on writing
    // and is checked by itself. The semicolon in "3. rack; fent" must not be taken for the start
    // of a comment.
    const std::vector<std::pair<DeviceAddress, DeviceLabel>> devices{
        {Device("10.0.0.1", "161"), {QString::fromUtf8("Szerverterem Á"), QStringLiteral("3. rack; fent")}},
        {Device("10.0.0.2", "161"), {}},
        {Device("10.0.0.1", "16100"), {{}, QStringLiteral("Pince")}},
        {Device("::1", "1161"), {QStringLiteral("Hatos"), {}}},
        // Written as one line whatever was typed.
        {Device("10.0.0.3", "161"), {QStringLiteral("  két\tsor  "), {}}},
    };
    const QByteArray contents = DeviceNamesContents(devices);
    // A device with neither name nor place is left out of the file, so five devices give four
    // entries.
    EXPECT_FALSE(contents.contains("10.0.0.2"));
    const DeviceNamesReading reading = ParseDeviceNames(NamesFileLines(contents), QStringLiteral("nevek.ini"));
    EXPECT_TRUE(reading.errors.empty());
    EXPECT_EQ(reading.names.size(), 4u);
    // Takes in index 1, the device that was not written, which must read back as an empty label.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(LabelFor(reading.names, devices[i].first), devices[i].second) << i;
    // The outer blanks are gone and the tab has become a single blank.
    EXPECT_EQ(LabelFor(reading.names, devices[4].first).localName, QStringLiteral("két sor"));
}

// Takes one folder through three states in turn: no nevek.ini, a directory of that name, then a
// real file. Only the second is an error, since the names are optional.
TEST(DeviceNames, AMissingFileNamesNothingAndAnUnreadableOneIsTold)
{
    ConfigFolder folder;
    const PathBytes path = PathBytes(folder.path());
    DeviceNamesReading reading = ReadDeviceNames(path);
    EXPECT_TRUE(reading.names.empty());
    EXPECT_TRUE(reading.errors.empty());

    // A folder where the file should be cannot be read: told, no labels.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("nevek.ini")));
    reading = ReadDeviceNames(path);
    EXPECT_TRUE(reading.names.empty());
    ASSERT_EQ(reading.errors.size(), 1u);
    EXPECT_EQ(reading.errors.front().line, 0);
    EXPECT_EQ(reading.errors.front().path, folder.filePath(QStringLiteral("nevek.ini")));
    // The directory has to go first, or the file of the same name could not be created below.
    QDir(folder.path()).rmdir(QStringLiteral("nevek.ini"));

    folder.write(QStringLiteral("nevek.ini"), "[127.0.0.1:1161]\nnev=Labor\n");
    reading = ReadDeviceNames(path);
    EXPECT_TRUE(reading.errors.empty());
    EXPECT_EQ(LabelFor(reading.names, Device("127.0.0.1", "1161")).localName, QStringLiteral("Labor"));
}

}  // namespace
