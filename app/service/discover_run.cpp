/*
 * Runs an address search from start to finish and sorts its answers into two texts: ip.ini lines
 * for thermometers not listed yet, and messages about everything that answered. The range is
 * parsed first, so an unusable one ends the run before an application object or socket exists. The
 * search then reports through signals while a local event loop blocks here, and the answers are
 * judged only after it has finished. The counters kept in that pass feed the summary, the size
 * warning and the exit status.
 */
#include "app/service/discover_run.h"

#include "config/config_files.h"
#include "discovery/address_range.h"
#include "discovery/device_discovery.h"
#include "discovery/discovery_report.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <memory>

DiscoverOutcome RunDiscover(const PathBytes& workingFolder, const DiscoverRequest& request)
{
    DiscoverOutcome outcome;
    const AddressRange range = ParseAddressRange(request.range);
    if (!range.ok()) {
        outcome.status = ExitUsage;
        outcome.messages = range.error + QLatin1Char('\n');
        return outcome;
    }
    // The sockets and timers of the search need an event loop.
    std::unique_ptr<QCoreApplication> application;
    // QCoreApplication keeps a reference to argc and the argv pointer, so both must outlive it;
    // static storage ensures that.
    static int argc = 1;
    static char name[] = "dravon5-checker";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        application = std::make_unique<QCoreApplication>(argc, argv);

    std::vector<DiscoveredDevice> found;
    DeviceDiscovery discovery;
    QEventLoop loop;
    // The loop is the context object and is declared after found, so it is destroyed first and the
    // connection ends before the captured vector does.
    QObject::connect(&discovery, &DeviceDiscovery::answered, &loop,
                     [&found](const DiscoveredDevice& device) { found.push_back(device); });
    QObject::connect(&discovery, &DeviceDiscovery::finished, &loop, [&loop] { loop.quit(); });
    discovery.start(range.addresses, request.community, request.port);
    loop.exec();

    std::sort(found.begin(), found.end(),
              [](const DiscoveredDevice& a, const DiscoveredDevice& b) { return a.address < b.address; });
    // No ip.ini yet is the usual case for a new folder: every thermometer is new then.
    const ConfigLoad<std::vector<DeviceAddress>> listed = LoadDeviceList(workingFolder);
    const std::vector<DeviceAddress> devices = listed.ok() ? listed.value : std::vector<DeviceAddress>{};
    int thermometers = 0;
    int others = 0;
    int printed = 0;
    for (const DiscoveredDevice& device : found) {
        if (!device.isThermometer()) {
            ++others;
            outcome.messages += AnswerText(device) + QLatin1Char('\n');
            continue;
        }
        ++thermometers;
        // Zero means not listed. A listed thermometer gets a message but no ip.ini line, and it
        // still counts towards success.
        if (const int line = ListedLine(devices, device.address, request.port)) {
            outcome.messages += AnswerText(device) + QStringLiteral(" – már szerepel az ip.ini %1. sorában\n").arg(line);
            continue;
        }
        outcome.messages += AnswerText(device) + QLatin1Char('\n');
        outcome.lines += IpIniLine(device, request.community, request.port) + '\n';
        ++printed;
    }
    // With 254 addresses, 3 thermometers and 1 other device, 250 were silent; this relies on each
    // address being in found at most once.
    const int silent = int(range.addresses.size()) - thermometers - others;
    outcome.messages += QStringLiteral("Keresés kész: %1 cím, %2 hőmérő (%3 új), %4 más eszköz, %5 nem válaszolt.\n")
                            .arg(range.addresses.size())
                            .arg(thermometers)
                            .arg(printed)
                            .arg(others)
                            .arg(silent);
    if (int(devices.size()) + printed > MaxDevices)
        outcome.messages += QStringLiteral("Figyelem: az ip.ini-ből csak az első %1 sort olvassa a program; a "
                                           "további hőmérőket egy másik munkakönyvtár figyelheti.\n")
                                .arg(MaxDevices);
    outcome.status = thermometers > 0 ? ExitOk : ExitFailure;
    return outcome;
}
