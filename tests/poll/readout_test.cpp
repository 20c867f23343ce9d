/*
 * Checks which object identifiers are read from each thermometer model and generation, in which
 * order, and where the answers end up. The tables of expected entries are first compared with the
 * model lookup alone, then scripted as replies for a whole poll through the engine. Since a script
 * is a strict queue, the name, description and identifier requests must be scripted before the
 * readout entries. Two further tests cover a value that does not come, which leaves a placeholder,
 * and an error, which ends the readout.
 */
#include "polling/device_identification.h"
#include "polling/device_models.h"
#include "poll_fakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr QueryKind V = QueryKind::Tenths;
constexpr QueryKind N = QueryKind::Text;

struct Entry {
    QueryKind kind;
    QByteArray oid;

    // Compares kind and identifier, so the right identifier asked with the wrong kind still fails.
    bool operator==(const Entry&) const = default;
};

// GoogleTest finds this through the namespace of Entry, so it must stay beside the type; a failed
// comparison then shows readable identifiers.
void PrintTo(const Entry& entry, std::ostream* os)
{
    *os << (entry.kind == QueryKind::Tenths ? "tenths " : "text ") << entry.oid.constData();
}

// In these tables an entry's position decides its slot: index 0 answers into slot 1, as slot 0
// holds the device's name. Values come first, then names, so here slots 1 to 3 are values and
// slots 4 and 5 names.
const std::vector<Entry> HumidityOld = {
    {V, "1.3.6.1.4.1.17095.4.1.3.1.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.2.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.1.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.2.0"},
};
const std::vector<Entry> HumidityNew = {
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.2.0"}, {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"}, {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
};
// Values start at 3.2 and names at 4.2, whereas the old humidity table starts at 3.1 and 4.1. The
// two tables overlap but neither can stand in for the other.
const std::vector<Entry> TwoOld = {
    {V, "1.3.6.1.4.1.17095.4.1.3.2.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.2.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.3.0"},
};
const std::vector<Entry> TwoNew = {
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"}, {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"}, {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
};
// With four sensors, sensor n has its value at index n - 1 and its name at index n + 3. Sensor 2
// is therefore at indexes 1 and 5, which become slots 2 and 6.
const std::vector<Entry> FourOld = {
    {V, "1.3.6.1.4.1.17095.4.1.3.2.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.3.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.4.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.5.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.2.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.4.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.5.0"},
};
const std::vector<Entry> FourNew = {
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"}, {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.3.1.0"}, {V, "1.3.6.1.4.1.43007.2.1.1.1.1.4.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},   {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.3.0"},   {N, "1.3.6.1.4.1.43007.2.1.1.2.1.4.0"},
};
// Six values and six names fill slots 1 to 12, leaving no slot empty.
const std::vector<Entry> SixOld = {
    {V, "1.3.6.1.4.1.17095.4.1.3.2.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.3.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.4.0"},
    {V, "1.3.6.1.4.1.17095.4.1.3.5.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.6.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.7.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.2.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.3.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.4.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.5.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.6.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.7.0"},
};
const std::vector<Entry> SixNew = {
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"}, {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.3.1.0"}, {V, "1.3.6.1.4.1.43007.2.1.1.1.1.4.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.5.1.0"}, {V, "1.3.6.1.4.1.43007.2.1.1.1.1.6.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},   {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.3.0"},   {N, "1.3.6.1.4.1.43007.2.1.1.2.1.4.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.5.0"},   {N, "1.3.6.1.4.1.43007.2.1.1.2.1.6.0"},
};
// Expected where the model is not found, whatever the generation says.
const std::vector<Entry> Nothing;

// The entries are held by reference, so each case must name one of the lasting tables above, not a
// temporary list.
struct ReadoutCase {
    const char* label;
    Text model;
    Text generation;
    const std::vector<Entry>& entries;
};

// Only the exact text "old" selects the old entries; "OLD", "old " and a missing identifier all
// give the new ones. The model name must match exactly too, or nothing is read.
const ReadoutCase ReadoutCases[] = {
    {"humidity, old", "Dravon5-RH", "old", HumidityOld},
    {"humidity, new", "Dravon5-RH", "new", HumidityNew},
    {"two-sensor, old", "Dravon5-2", "old", TwoOld},
    {"two-sensor, new", "Dravon5-2", "new", TwoNew},
    {"four-sensor, old", "Dravon5-4", "old", FourOld},
    {"four-sensor, new", "Dravon5-4", "new", FourNew},
    {"six-sensor, old", "Dravon5-6", "old", SixOld},
    {"six-sensor, new", "Dravon5-6", "new", SixNew},
    {"no object identifier reads new entries", "Dravon5-4", "---", FourNew},
    {"other enterprise reads new entries", "Dravon5-2", "1.3.6.1.4.1.9.1", TwoNew},
    {"only exact old is old", "Dravon5-6", "OLD", SixNew},
    {"old with a blank is not old", "Dravon5-RH", "old ", HumidityNew},
    {"unknown description reads nothing", "Linux box", "old", Nothing},
    {"no description reads nothing", "---", "new", Nothing},
    {"marker text is not a model name", "<Dravon5-4>", "new", Nothing},
    {"model name in other case", "dravon5-2", "new", Nothing},
};

// The port text has a leading blank, while the scripted requests expect the number 16100, so each
// poll here also checks that the blank does no harm.
const DeviceAddress Thermo{"thermo.lan", "d4-new", " 16100"};

// Scripts a request of the thermometer with its reply.
Exchange Reply(QueryKind kind, const QByteArray& oid, const Text& reply)
{
    return MakeExchange(Thermo.host, Thermo.community, 16100, kind, oid, reply);
}

Text Numbered(std::size_t slot)
{
    return "r" + QByteArray::number(qulonglong(slot));
}

// The thermometer's name, description and identifier as asked before its
// readout.
void ExpectIdentify(ScriptedQueries& queries, const Text& name, const Text& description, const Text& objectId)
{
    // This is the order in which the engine must ask; another order fails the identifier
    // comparison in the scripted queries.
    queries.expect(0, Reply(QueryKind::Text, NameOid, name));
    queries.expect(0, Reply(QueryKind::Text, DescriptionOid, description));
    queries.expect(0, Reply(QueryKind::Text, ObjectIdOid, objectId));
}

TEST(Readout, EachModelAndGenerationHasItsEntriesInSlotOrder)
{
    for (const ReadoutCase& row : ReadoutCases) {
        SCOPED_TRACE(row.label);
        std::vector<Entry> entries;
        // An unknown model leaves the list empty, which is what its case expects.
        if (const DeviceModel* model = FindModel(row.model))
            for (const SensorEntry& entry : model->readout(row.generation))
                entries.push_back({entry.kind, entry.oid});
        EXPECT_EQ(row.entries, entries);
    }
}

// The engine asks a recognised device's entries one by one, in slot order,
// and the record has each answer in its slot.
TEST(Readout, EachModelAndGenerationIsReadIntoItsSlots)
{
    for (const ReadoutCase& row : ReadoutCases) {
        if (!IsKnownModel(row.model))
            continue;
        SCOPED_TRACE(row.label);
        // A new rig for each case keeps counts, logs and leftover scripts from reaching the next
        // one.
        EngineRig rig;
        rig.engine.setDevices({Thermo});
        // The description carries the model's marker; an identifier without
        // an enterprise number is the generation as it stands.
        ExpectIdentify(rig.queries, "Kazan", "<" + row.model + ">", row.generation);
        for (std::size_t i = 0; i < row.entries.size(); ++i)
            rig.queries.expect(0, Reply(row.entries[i].kind, row.entries[i].oid, Numbered(i + 1)));

        ASSERT_TRUE(rig.poll());

        EXPECT_EQ(0u, rig.queries.unused());
        // Three identifying requests come before the readout: 3 + 5 = 8 for a humidity device, 3 +
        // 12 = 15 for six sensors.
        EXPECT_EQ(int(3 + row.entries.size()), rig.queries.sent());
        ASSERT_EQ(1u, rig.log.records.size());
        const DeviceTurn& turn = rig.log.records[0];
        EXPECT_EQ(row.model, turn.model);
        EXPECT_EQ(row.generation, turn.generation);
        EXPECT_EQ("Kazan", turn.readings[0]);
        for (std::size_t slot = 1; slot < turn.readings.size(); ++slot) {
            SCOPED_TRACE(slot);
            // Slots beyond the entries must stay empty. A two-sensor device has "r1" to "r4" in
            // slots 1 to 4 and nothing in 5 to 12.
            EXPECT_EQ(slot <= row.entries.size() ? Numbered(slot) : Text(), turn.readings[slot]);
        }
    }
}

TEST(Readout, ValueWithoutAnswerLeavesPlaceholderAndReadoutGoesOn)
{
    EngineRig rig;
    rig.engine.setDevices({Thermo});
    ExpectIdentify(rig.queries, "Kazan", "<Dravon5-4>", "1.3.6.1.4.1.43007");
    // Sensor 2's value and sensor 3's name do not answer.
    for (std::size_t i = 0; i < FourNew.size(); ++i)
        rig.queries.expect(0, Reply(FourNew[i].kind, FourNew[i].oid, (i == 1 || i == 6) ? NoValue : Numbered(i + 1)));

    ASSERT_TRUE(rig.poll());

    EXPECT_EQ(0u, rig.queries.unused());
    ASSERT_EQ(1u, rig.log.records.size());
    // The unanswered indexes 1 and 6 show as "---" in slots 2 and 7; the later answers keep their
    // own slots instead of moving up.
    const ReadingSlots expected{"Kazan", "r1", "---", "r3", "r4", "r5", "r6", "---", "r8", "", "", "", ""};
    EXPECT_EQ(expected, rig.log.records[0].readings);
    // A missing value alone does not make the device count as silent.
    EXPECT_TRUE(rig.log.records[0].answered);
    EXPECT_TRUE(rig.watch.errors.empty());
}

// An error stops the readout: nothing more is asked of the device, its
// error is told, and it is shown and logged as a two-sensor device that did
// not answer, none of the values that came before the error among them.
TEST(Readout, ErrorStopsTheReadout)
{
    EngineRig rig;
    rig.engine.setDevices({Thermo});
    ExpectIdentify(rig.queries, "Kazan", "<Dravon5-2>", "1.3.6.1.4.1.17095");
    rig.queries.expect(0, Reply(TwoOld[0].kind, TwoOld[0].oid, "21.5"));
    // The reply text is handed over beside the error, but no number is read from it.
    Exchange failing = Reply(TwoOld[1].kind, TwoOld[1].oid, "abc");
    failing.error = QStringLiteral("'abc' is not a valid floating point value");
    rig.queries.expect(0, std::move(failing));

    ASSERT_TRUE(rig.poll());

    EXPECT_EQ(0u, rig.queries.unused());
    // Three identifying requests and two values. The two names are not scripted, so asking for
    // them would also fail as unexpected.
    EXPECT_EQ(5, rig.queries.sent());
    // The engine tells the error with a full stop added to the text it was given.
    EXPECT_EQ((std::vector<QString>{QStringLiteral("'abc' is not a valid floating point value.")}),
              rig.watch.errorTexts());
    ASSERT_EQ(1u, rig.log.records.size());
    // Even the name "Kazan" and the "21.5" already read are gone, replaced by placeholders.
    const ReadingSlots placeholders{"---", "---", "--- C\xB0", "---", "--- C\xB0", "---", "", "", "", "", "", "", ""};
    EXPECT_EQ(placeholders, rig.log.records[0].readings);
    EXPECT_EQ("Dravon5-2", rig.log.records[0].model);
    EXPECT_FALSE(rig.log.records[0].answered);
    // The row's placeholders stand one cell before their slots: the "--- C\xB0" of slot 2 is in
    // cell 1.
    EXPECT_EQ(RowOf({"thermo.lan", "--- C\xB0", "---", "--- C\xB0", "---", " -- ", " --  ", " --  ", " --  ", " --  ",
                     " --  ", " --  ", " --  ", " Hiba! "},
                    CellStyles::Failed),
              rig.watch.rows[0]);
}

}  // namespace
