// The search for thermometers against scripted agents sharing one port on
// several loopback addresses, as devices share port 161 on a network: two
// thermometers of either generation, a device that is no thermometer, one
// that never answers and addresses where nothing listens.
#include "discovery/address_range.h"
#include "discovery/device_discovery.h"
#include "discovery/discovery_report.h"
#include "tests/support/scripted_agent.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

std::uint32_t Loopback(int last)
{
    return (127u << 24) | std::uint32_t(last);
}

ScriptedAgent::Values Router()
{
    return {
        {SysNameOid, OctetString("router")},
        {SysDescrOid, OctetString("Linux router 6.1")},
        {SysObjectIdOid, ObjectId("1.3.6.1.4.1.8072.3.2.10")},
    };
}

// 127.0.0.2 a four-sensor thermometer, .3 an old two-sensor one, .4 silent,
// .5 a router; nothing at .6 and .7.
class DiscoveryOnLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port is the system's choice at the first address; should
        // another program hold it at one of the others, all move on.
        for (int attempt = 0; attempt < 5 && agents.empty(); ++attempt) {
            try {
                std::vector<std::unique_ptr<ScriptedAgent>> made;
                made.push_back(std::make_unique<ScriptedAgent>(NewThermometer(4, "Szerverterem"), Loopback(2), 0));
                port = made.front()->port();
                made.push_back(std::make_unique<ScriptedAgent>(OldTwoSensor("Raktar"), Loopback(3), port));
                made.push_back(std::make_unique<ScriptedAgent>(NewThermometer(2, "Nema"), Loopback(4), port));
                made.back()->setFault(Fault::Silent);
                made.push_back(std::make_unique<ScriptedAgent>(Router(), Loopback(5), port));
                agents = std::move(made);
            } catch (const std::runtime_error&) {
            }
        }
        ASSERT_FALSE(agents.empty()) << "no port free on 127.0.0.2 to 127.0.0.5";
    }

    std::vector<std::unique_ptr<ScriptedAgent>> agents;
    std::uint16_t port = 0;
};

} // namespace

TEST_F(DiscoveryOnLoopback, FindsTheThermometersAndTellsWhatElseAnswered)
{
    DeviceDiscovery discovery;
    discovery.setReceiveTimeout(400);
    std::map<std::uint32_t, DiscoveredDevice> answered;
    QObject::connect(&discovery, &DeviceDiscovery::answered,
                     [&](const DiscoveredDevice& device) { answered[device.address] = device; });
    QSignalSpy progress(&discovery, &DeviceDiscovery::progressed);
    QSignalSpy finished(&discovery, &DeviceDiscovery::finished);
    const AddressRange range = ParseAddressRange(QStringLiteral("127.0.0.2-7"));
    ASSERT_TRUE(range.ok());
    discovery.start(range.addresses, "public", port);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.first().first().toBool()) << "reported as stopped";
    EXPECT_FALSE(discovery.isRunning());

    ASSERT_EQ(answered.size(), 3u);
    const struct {
        int address;
        const char* name;
        const char* model;
        const char* generation;
        bool thermometer;
    } expected[] = {
        {2, "Szerverterem", "Dravon5-4", "new", true},
        {3, "Raktar", "Dravon5-2", "old", true},
        {5, "router", "Linux router 6.1", "1.3.6.1.4.1.8072.3.2.10", false},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.address);
        ASSERT_EQ(answered.count(Loopback(e.address)), 1u);
        const DiscoveredDevice& device = answered[Loopback(e.address)];
        EXPECT_EQ(device.name, QByteArray(e.name));
        EXPECT_EQ(device.model, QByteArray(e.model));
        EXPECT_EQ(device.generation, QByteArray(e.generation));
        EXPECT_EQ(device.isThermometer(), e.thermometer);
    }
    // Every address counted once, up to the whole range.
    ASSERT_EQ(progress.size(), 6);
    for (int i = 0; i < progress.size(); ++i) {
        EXPECT_EQ(progress[i][0].toInt(), i + 1);
        EXPECT_EQ(progress[i][1].toInt(), 6);
    }
    // The silent thermometer was asked (its description) and never answered.
    EXPECT_GE(agents[2]->requests(), 1);

    // The lines the window and the command line show for them.
    EXPECT_EQ(IpIniLine(answered[Loopback(2)], "public", port), "127.0.0.2;public;" + QByteArray::number(port));
    EXPECT_EQ(AnswerText(answered[Loopback(3)]),
              QStringLiteral("127.0.0.3: Dravon5-2 hőmérő (old MIB), név: „Raktar”"));
    EXPECT_EQ(AnswerText(answered[Loopback(5)]),
              QStringLiteral("127.0.0.5: válaszol, de nem hőmérő (név: „router”, leírás: „Linux router 6.1”)"));
}

TEST_F(DiscoveryOnLoopback, NeverAsksMoreAddressesAtOnceThanAllowed)
{
    // 200 addresses where nothing listens answer at once (port
    // unreachable), so the search runs as fast as its bound lets it.
    DeviceDiscovery discovery;
    discovery.setOutstanding(8);
    discovery.setReceiveTimeout(400);
    QSignalSpy finished(&discovery, &DeviceDiscovery::finished);
    int found = 0;
    QObject::connect(&discovery, &DeviceDiscovery::answered, [&](const DiscoveredDevice&) { ++found; });
    const AddressRange range = ParseAddressRange(QStringLiteral("127.0.1.0-127.0.1.199"));
    ASSERT_TRUE(range.ok());
    std::vector<std::uint32_t> addresses = range.addresses;
    addresses.push_back(Loopback(2));
    discovery.start(addresses, "public", port);
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(discovery.done(), 201);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(discovery.mostOutstanding(), 8);
}

TEST_F(DiscoveryOnLoopback, StopsAtOnceAndSaysSo)
{
    DeviceDiscovery discovery;
    discovery.setOutstanding(2);
    discovery.setReceiveTimeout(400);
    QSignalSpy progress(&discovery, &DeviceDiscovery::progressed);
    QSignalSpy finished(&discovery, &DeviceDiscovery::finished);
    int found = 0;
    QObject::connect(&discovery, &DeviceDiscovery::answered, [&](const DiscoveredDevice&) { ++found; });
    // Only the silent agent, many times over: each pair waits out its time-out.
    const std::vector<std::uint32_t> silent(20, Loopback(4));
    discovery.start(silent, "public", port);
    ASSERT_TRUE(progress.wait(5000));
    discovery.stop();
    EXPECT_FALSE(discovery.isRunning());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.first().first().toBool());
    const qsizetype counted = progress.size();
    EXPECT_LT(counted, 20);
    // A search of one silent address started now ends after the stopped
    // search's time-outs would have: nothing of the stopped one is asked or
    // counted meanwhile.
    finished.clear();
    discovery.start({Loopback(4)}, "public", port);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(finished.first().first().toBool());
    // Asked before the stop: those counted and the two under way; then the one.
    EXPECT_LE(agents[2]->requests(), int(counted) + 2 + 1);
    EXPECT_EQ(progress.size(), counted + 1);
    EXPECT_EQ(found, 0);
}
