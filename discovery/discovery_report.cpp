/*
 * Words the findings of a search as an ip.ini line or a Hungarian sentence, and looks up whether
 * an address is already listed. Nothing is kept between calls.
 */
#include "discovery/discovery_report.h"

#include "core/text_encoding.h"
#include "discovery/address_range.h"

Text IpIniLine(const DiscoveredDevice& device, const Text& community, int port)
{
    return Ipv4Text(device.address).toLatin1() + ';' + community + ';' + QByteArray::number(port);
}

int ListedLine(const std::vector<DeviceAddress>& devices, std::uint32_t address, int port)
{
    for (std::size_t i = 0; i < devices.size(); ++i) {
        std::uint32_t listed = 0;
        bool portOk = false;
        const int listedPort = devices[i].port.trimmed().toInt(&portOk);
        // Hosts are compared as numbers, so an entry that is not a dotted IPv4 address never
        // matches, nor does one whose port is not a number. The first match wins.
        if (ParseIpv4(QString::fromLatin1(devices[i].host), listed) && listed == address && portOk
            && listedPort == port)
            return int(i) + 1;
    }
    return 0;
}

QString DeviceSaid(const Text& bytes)
{
    // Decoded first, so that whole characters are examined: a name sent as "A\nB" is shown as "A
    // B".
    QString text = DisplayText(bytes);
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return text;
}

QString AnswerText(const DiscoveredDevice& device)
{
    const QString address = Ipv4Text(device.address);
    if (device.isThermometer())
        return QStringLiteral("%1: %2 hőmérő (%3 MIB), név: „%4”")
            .arg(address, DeviceSaid(device.model), DeviceSaid(device.generation), DeviceSaid(device.name));
    return QStringLiteral("%1: válaszol, de nem hőmérő (név: „%2”, leírás: „%3”)")
        .arg(address, DeviceSaid(device.name), DeviceSaid(device.description));
}
