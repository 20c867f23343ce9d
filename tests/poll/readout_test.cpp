#include "core/app_error.h"
#include "polling/sensor_readout.h"
#include "poll_fakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr QueryKind V = QueryKind::Tenths;
constexpr QueryKind N = QueryKind::Text;

struct Entry {
    QueryKind kind;
    QByteArray oid;
};

const std::vector<Entry> HumidityOld = {
    {V, "1.3.6.1.4.1.17095.4.1.3.1.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.2.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.1.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.2.0"},
};
const std::vector<Entry> HumidityNew = {
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.2.0"}, {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"},
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"}, {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
};
const std::vector<Entry> TwoOld = {
    {V, "1.3.6.1.4.1.17095.4.1.3.2.0"}, {V, "1.3.6.1.4.1.17095.4.1.3.3.0"},
    {N, "1.3.6.1.4.1.17095.4.1.4.2.0"}, {N, "1.3.6.1.4.1.17095.4.1.4.3.0"},
};
const std::vector<Entry> TwoNew = {
    {V, "1.3.6.1.4.1.43007.2.1.1.1.1.1.1.0"}, {V, "1.3.6.1.4.1.43007.2.1.1.1.1.2.1.0"},
    {N, "1.3.6.1.4.1.43007.2.1.1.2.1.1.0"}, {N, "1.3.6.1.4.1.43007.2.1.1.2.1.2.0"},
};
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
const std::vector<Entry> Nothing;

struct ReadoutCase {
    const char* label;
    Text model;
    Text generation;
    const std::vector<Entry>& entries;
};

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

class ReadSensorsTest : public ::testing::Test {
protected:
    ReadSensorsTest()
    {
        state.CurrentDevice = 4;
        state.DeviceTable[HostField][4] = "thermo.lan";
        state.DeviceTable[CommunityField][4] = "d4-new";
        state.DeviceTable[PortField][4] = " 16100";
    }

    // Scripts the entries with the replies "r1", "r2", ... in slot order.
    static Exchange Reply(const Entry& entry, const Text& reply)
    {
        return MakeExchange("thermo.lan", "d4-new", 16100, entry.kind, entry.oid, reply);
    }

    static Text Numbered(std::size_t slot) { return "r" + QByteArray::number(qulonglong(slot)); }

    MonitorState state;
    ReadingSlots readings{};
};

TEST_F(ReadSensorsTest, EachModelAndGenerationReadsItsEntriesInSlotOrder)
{
    for (const ReadoutCase& row : ReadoutCases) {
        SCOPED_TRACE(row.label);
        ScriptedQuery query;
        for (std::size_t i = 0; i < row.entries.size(); ++i)
            query.Expect(Reply(row.entries[i], Numbered(i + 1)));
        state.DeviceModel = row.model;
        state.MibGeneration = row.generation;
        readings.fill("untouched");

        ReadSensors(state, query, readings);

        EXPECT_EQ(0u, query.Unused());
        EXPECT_EQ(int(row.entries.size()), query.Sent());
        EXPECT_EQ("untouched", readings[0]);
        for (std::size_t slot = 1; slot < readings.size(); ++slot) {
            SCOPED_TRACE(slot);
            EXPECT_EQ(slot <= row.entries.size() ? Numbered(slot) : Text("untouched"), readings[slot]);
        }
    }
}

TEST_F(ReadSensorsTest, ValueWithoutAnswerLeavesPlaceholderAndReadoutGoesOn)
{
    state.DeviceModel = "Dravon5-4";
    state.MibGeneration = "new";
    ScriptedQuery query;
    // Sensor 2's value and sensor 3's name do not answer.
    for (std::size_t i = 0; i < FourNew.size(); ++i)
        query.Expect(Reply(FourNew[i], (i == 1 || i == 6) ? NoValue : Numbered(i + 1)));

    ReadSensors(state, query, readings);

    EXPECT_EQ(0u, query.Unused());
    const ReadingSlots expected{"", "r1", "---", "r3", "r4", "r5", "r6", "---", "r8", "", "", "", ""};
    EXPECT_EQ(expected, readings);
}

TEST_F(ReadSensorsTest, ErrorStopsTheReadoutAndKeepsWhatArrived)
{
    state.DeviceModel = "Dravon5-2";
    state.MibGeneration = "old";
    ScriptedQuery query;
    query.Expect(Reply(TwoOld[0], "21.5"));
    Exchange failing = Reply(TwoOld[1], "abc");
    failing.error = QStringLiteral("'abc' is not a valid floating point value");
    query.Expect(std::move(failing));

    EXPECT_THROW(ReadSensors(state, query, readings), AppError);

    EXPECT_EQ(0u, query.Unused());
    EXPECT_EQ(2, query.Sent());
    EXPECT_EQ("21.5", readings[1]);
    EXPECT_EQ("", readings[2]);
}

}  // namespace
