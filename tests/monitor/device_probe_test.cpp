// Asking one device once, as the device editor's "Próba" does, against
// scripted agents on 127.0.0.1: each way a probe can end.
#include "core/hungarian_number.h"
#include "monitor/device_probe.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/print_to.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>
#include <optional>

namespace {

// Runs one probe to its end and returns what it told, or nothing if it stayed quiet for ten
// seconds. It also checks that the probe counts as running right after start() and no longer does
// once it has told its result.
std::optional<ProbeResult> Probe(DeviceProbe& probe, const DeviceAddress& device)
{
    std::optional<ProbeResult> result;
    int told = 0;
    const QMetaObject::Connection connection = QObject::connect(&probe, &DeviceProbe::finished, [&](const ProbeResult& r) {
        result = r;
        ++told;
    });
    probe.start(device);
    EXPECT_TRUE(probe.isRunning());
    EXPECT_TRUE(QTest::qWaitFor([&] { return told > 0; }, 10000));
    // Told once, and nothing is left running after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(probe.isRunning());
    // The lambda writes to this call's locals while the probe lives on, so a connection left in
    // place would touch dead variables when the next probe ends.
    QObject::disconnect(connection);
    return result;
}

// The port goes in as decimal text, the form the address holds it in. That is what lets a case
// below give a port that is no number at all.
DeviceAddress At(const ScriptedAgent& agent, const Text& community = "public")
{
    return DeviceAddress{"127.0.0.1", community, QByteArray::number(agent.port())};
}

// Answers the three identification requests like any SNMP device, but nothing in its description
// names a thermometer model.
ScriptedAgent::Values Router()
{
    return {{SysNameOid, OctetString("router")},
            {SysDescrOid, OctetString("Linux router 6.1 x86_64")},
            {SysObjectIdOid, ObjectId("1.3.6.1.4.1.8072.3.2.10")}};
}

} // namespace

TEST(DeviceProbe, TellsWhatTheDeviceIsOrWhyNot)
{
    ScriptedAgent newFour(NewThermometer(4, "Raktar"));   // 21.0, 22.0, 23.0, 24.0
    ScriptedAgent oldTwo(OldTwoSensor("Pince", 5));       // 21.5, 22.5
    ScriptedAgent silent(NewThermometer(2, "Csendes"));
    silent.setFault(Fault::Silent);
    ScriptedAgent router(Router());
    // A thermometer whose second value is text: the original program's own
    // error, then what it means in Hungarian.
    ScriptedAgent wordy(NewThermometer(2, "Szavas"));
    // Only the reading is spoilt. The identification answers stay good, so the model and
    // generation are still known when the probe fails, while the name is shown as "---".
    wordy.setValue(NewValueOid(2), OctetString("meleg"));

    // An empty generation means it isn't checked. The cells are looked for as parts of the row's
    // texts, so "21" matches 21.0 or 21.5 whatever decimal separator the locale has. The summary
    // is compared only by its beginning.
    const struct {
        const char* what;
        DeviceAddress device;
        ProbeResult::Outcome outcome;
        QString name, model, generation;
        QStringList cells;   // texts the row must show
        QString summaryStart;
    } cases[] = {
        {"a thermometer of the new generation", At(newFour), ProbeResult::Outcome::Thermometer, "Raktar",
         "Dravon5-4", "new", {"Raktar", "Raktar 1", "21", "Raktar 4", "24"}, "Dravon5 hőmérő: Raktar, Dravon5-4 (új MIB)\n"},
        {"a thermometer of the old generation", At(oldTwo), ProbeResult::Outcome::Thermometer, "Pince", "Dravon5-2",
         "old", {"Pince", "Pince 1", "21", "Pince 2", "22"}, "Dravon5 hőmérő: Pince, Dravon5-2 (régi MIB)\n"},
        {"a silent agent", At(silent), ProbeResult::Outcome::Silent, "", "", "", {},
         QStringLiteral("nem válaszol (127.0.0.1): %1 %2 porton nem válaszol semmi.\nNézze meg a címet, a portot")
             .arg(ArticleFor(silent.port()), WithAdjectiveSuffix(silent.port()))},
        {"an agent that is no thermometer", At(router), ProbeResult::Outcome::NotThermometer, "router",
         "Linux router 6.1 x86_64", "", {}, "válaszol, de nem Dravon5 hőmérő\nNév: router, leírás: Linux router"},
        {"a port that is no number", DeviceAddress{"127.0.0.1", "public", "16x1"}, ProbeResult::Outcome::Failed, "---",
         "---", "---", {}, "hiba: '16x1' is not a valid integer value.\nOka: a port (\"16x1\") nem szám\nÍrja a sor"},
        {"a value that is no number", At(wordy), ProbeResult::Outcome::Failed, "---", "Dravon5-2", "new", {},
         "hiba: 'meleg' is not a valid floating point value.\nOka: az eszköz a(z) "},
    };
    // One probe serves every case in turn, so a result or a socket kept from an earlier case would
    // show up in a later one.
    DeviceProbe probe;
    // Short enough that the silent case ends long before the ten seconds Probe() waits.
    probe.setReceiveTimeout(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ProbeResult> result = Probe(probe, c.device);
        ASSERT_TRUE(result.has_value()) << "the probe never ended";
        EXPECT_EQ(result->outcome, c.outcome);
        EXPECT_EQ(result->name, c.name);
        EXPECT_EQ(result->model, c.model);
        if (!c.generation.isEmpty()) {
            EXPECT_EQ(result->generation, c.generation);
        }
        QStringList shown;
        // The row's texts are UTF-8 here, and the bar put between them below keeps a match from
        // running across two cells.
        for (const Text& text : result->row.texts)
            shown << QString::fromUtf8(text);
        for (const QString& cell : c.cells)
            EXPECT_TRUE(shown.join(u'|').contains(cell)) << cell.toStdString() << " in " << shown.join(u'|').toStdString();
        EXPECT_TRUE(result->summary().startsWith(c.summaryStart)) << result->summary().toStdString();
    }
    EXPECT_TRUE(probe.findChildren<QObject*>().isEmpty()) << "nothing of the probes is left behind";
}

// A device that gives no name shows as silent whatever else it answers, so
// the probe does not wait out the other identification requests too.
TEST(DeviceProbe, ASilentDeviceIsAskedOnlyForItsName)
{
    ScriptedAgent silent(NewThermometer(2, "Csendes"));
    silent.setFault(Fault::Silent);
    DeviceProbe probe;
    probe.setReceiveTimeout(200);
    const std::optional<ProbeResult> result = Probe(probe, At(silent));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outcome, ProbeResult::Outcome::Silent);
    // The agent counts requests even when it doesn't answer them. A count of one therefore means
    // that neither the description was asked for nor the name asked for again.
    EXPECT_EQ(silent.requests(), 1);
}

// A probe started while another runs replaces it: the dropped one never
// tells, not even when its time-out comes during a later probe.
TEST(DeviceProbe, ANewProbeDropsTheOneUnderWay)
{
    ScriptedAgent silent(NewThermometer(2, "Csendes"));
    silent.setFault(Fault::Silent);
    ScriptedAgent warm(NewThermometer(2, "Meleg"));
    ScriptedAgent slowRouter(Router());
    // Longer than the 300 ms the dropped probe was given, so that time-out falls due while this
    // device is still being waited for.
    slowRouter.setDelay(std::chrono::milliseconds(400));

    DeviceProbe probe;
    std::vector<ProbeResult> told;
    QObject::connect(&probe, &DeviceProbe::finished, [&](const ProbeResult& r) { told.push_back(r); });
    probe.setReceiveTimeout(300);
    probe.start(At(silent));
    // Waits until the request has reached the agent, so the probe being replaced is really under
    // way and not merely about to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.requests() > 0; }, 5000));
    probe.start(At(warm));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.empty(); }, 5000));
    // The first result told is the second probe's, so the silent device was not reported on the
    // way.
    EXPECT_EQ(told[0].name, QStringLiteral("Meleg"));

    // The slow router keeps this probe going well past the dropped one's
    // time-out.
    probe.setReceiveTimeout(3000);
    probe.start(At(slowRouter));
    ASSERT_TRUE(QTest::qWaitFor([&] { return told.size() >= 2; }, 10000));
    // A late word from the dropped probe would make this three, or take the router's place in the
    // check below.
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].outcome, ProbeResult::Outcome::NotThermometer);
}

// The port named in a Hungarian sentence: its suffix and article as the
// number is spoken.
TEST(HungarianNumber, SuffixAndArticleFollowTheSpokenNumber)
{
    // The suffix follows the last spoken word, not the last digit: 16100 ends in "száz" and takes
    // -as, 10000 ends in "ezer" and takes -es. The article follows the first spoken word and is
    // "az" before a vowel: 1161 begins with "ezer", 500 with "öt" and 1000000 with "egy", while 11
    // is "tizenegy" and 100 is "száz", so both take "a".
    const struct {
        quint64 number;
        const char* suffixed;
        const char* article;
    } cases[] = {
        {0, "0-s", "a"},          {1, "1-es", "az"},        {2, "2-es", "a"},         {3, "3-as", "a"},
        {4, "4-es", "a"},         {5, "5-ös", "az"},        {6, "6-os", "a"},         {7, "7-es", "a"},
        {8, "8-as", "a"},         {9, "9-es", "a"},         {10, "10-es", "a"},       {11, "11-es", "a"},
        {20, "20-as", "a"},       {30, "30-as", "a"},       {40, "40-es", "a"},       {50, "50-es", "az"},
        {60, "60-as", "a"},       {70, "70-es", "a"},       {80, "80-as", "a"},       {90, "90-es", "a"},
        {100, "100-as", "a"},     {161, "161-es", "a"},     {162, "162-es", "a"},     {443, "443-as", "a"},
        {500, "500-as", "az"},    {1000, "1000-es", "az"},  {1161, "1161-es", "az"},  {2000, "2000-es", "a"},
        {8080, "8080-as", "a"},   {9100, "9100-as", "a"},   {10000, "10000-es", "a"}, {16100, "16100-as", "a"},
        {16161, "16161-es", "a"}, {50000, "50000-es", "az"}, {65535, "65535-ös", "a"}, {1000000, "1000000-s", "az"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The expected texts are UTF-8 because of the "ö" in suffixes such as 5-ös.
        EXPECT_EQ(WithAdjectiveSuffix(c.number), QString::fromUtf8(c.suffixed));
        EXPECT_EQ(ArticleFor(c.number), QString::fromUtf8(c.article));
    }
}
