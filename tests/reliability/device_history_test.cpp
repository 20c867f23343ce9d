// Devices whose behaviour changes from poll to poll, in the whole program:
// every device keeps its row, its colours and its place in the log, and no
// device's trouble holds up the devices after it.
#include "tests/reliability/row_texts.h"
#include "tests/reliability/running_program.h"
#include "tests/support/scripted_agent.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace {

using Cells = std::vector<Text>;
using Record = QList<QByteArray>;

Cells TwoSensorRow(const Text& name, const char* first, const char* second)
{
    return {name, name + " 1", Missing, Celsius(first), name + " 2", Celsius(second), Unused, Unused, Unused,
            Unused, Unused, Unused, Unused, Ok};
}

Cells FourSensorRow(const Text& name)
{
    return {name,           name + " 1", Celsius("21"), name + " 2", Celsius("22"), name + " 3", Celsius("23"),
            name + " 4",    Celsius("24"), Unused,      Unused,      Unused,        Unused,      Ok};
}

const Cells SilentTwoSensor{Host, MissingCelsius, Missing, MissingCelsius, Missing, Unused, Filler,
                          Filler,  Filler,         Filler,  Filler,         Filler,  Filler, Failed};
const Cells SilentFourSensor{Host, Missing, MissingCelsius, Missing, MissingCelsius, Missing, MissingCelsius,
                           Missing, MissingCelsius, Filler, Filler, Filler, Filler, Failed};

Cells NeutralRow()
{
    Cells row(GridColumns, Filler);
    row[0] = Host;
    row[13] = Failed;
    return row;
}

const Record TwoSensorRecord{Tenths("21"), Tenths("22")};
const Record TwoSensorRecordPlusHalf{Tenths("21.5"), Tenths("22.5")};
const Record FourSensorRecord{Tenths("21"), Tenths("22"), Tenths("23"), Tenths("24")};
const Record SilentTwoRecord{Missing, MissingCelsius};
const Record SilentFourRecord{Missing, MissingCelsius, Missing, MissingCelsius};

// What one poll shows of a device.
struct Outcome {
    Cells row;
    bool answered;                  // shown in the ordinary colours, not the failure ones
    std::optional<Record> record;   // its record in this poll, if it has one
};

constexpr int HistoryPolls = 3;

// A device, what it does, and how it changes after each poll.
struct DeviceHistory {
    const char* name;
    std::function<std::unique_ptr<ScriptedAgent>()> agent;   // none: a port where nothing listens
    QByteArray portText;                                     // instead of the agent's port
    std::function<void(std::unique_ptr<ScriptedAgent>& agent, int poll)> afterPoll;
    std::array<Outcome, HistoryPolls> polls;
};

std::function<std::unique_ptr<ScriptedAgent>()> Agent(ScriptedAgent::Values values)
{
    return [values = std::move(values)] { return std::make_unique<ScriptedAgent>(values); };
}

using DeviceHistories = RunningProgram;

TEST_F(DeviceHistories, EveryDeviceKeepsItsRowColoursAndPlaceInTheLogPollAfterPoll)
{
    ScriptedAgent::Values notANumber = NewThermometer(2, "Szam");
    notANumber[NewValueOid(2)] = OctetString("abc");
    const Outcome firstOk{TwoSensorRow("Elso", "21", "22"), true, TwoSensorRecord};
    const Outcome lastOk{TwoSensorRow("Utolso", "21.5", "22.5"), true, TwoSensorRecordPlusHalf};
    const Outcome neutral{NeutralRow(), false, std::nullopt};

    const DeviceHistory devices[] = {
        {"answers", Agent(NewThermometer(2, "Elso")), {}, nullptr, {firstOk, firstOk, firstOk}},
        {"falls silent after the first poll", Agent(NewThermometer(4, "Csend")), {},
         [](std::unique_ptr<ScriptedAgent>& agent, int poll) {
             if (poll == 1)
                 agent->setFault(Fault::Silent);
         },
         {Outcome{FourSensorRow("Csend"), true, FourSensorRecord},
          Outcome{SilentFourSensor, false, SilentFourRecord}, Outcome{SilentFourSensor, false, SilentFourRecord}}},
        // Read from the old entries throughout: had the identifier's loss
        // not been stood in for, the new entries would be asked.
        {"loses its description, then its identifier too", Agent(OldTwoSensor("Regi", 5)), {},
         [](std::unique_ptr<ScriptedAgent>& agent, int poll) {
             agent->setFault(Fault::Silent, poll == 1 ? SysDescrOid : SysObjectIdOid);
         },
         {Outcome{TwoSensorRow("Regi", "21.5", "22.5"), true, TwoSensorRecordPlusHalf},
          Outcome{TwoSensorRow("Regi", "21.5", "22.5"), true, TwoSensorRecordPlusHalf},
          Outcome{TwoSensorRow("Regi", "21.5", "22.5"), true, TwoSensorRecordPlusHalf}}},
        {"sends a non-number", Agent(notANumber), {}, nullptr,
         {Outcome{SilentTwoSensor, false, SilentTwoRecord}, Outcome{SilentTwoSensor, false, SilentTwoRecord},
          Outcome{SilentTwoSensor, false, SilentTwoRecord}}},
        {"has a bad port text", Agent(NewThermometer(2, "Port")), "16x1", nullptr, {neutral, neutral, neutral}},
        {"refuses", nullptr, {}, nullptr, {neutral, neutral, neutral}},
        {"refuses from the second poll", Agent(NewThermometer(4, "Leall")), {},
         [](std::unique_ptr<ScriptedAgent>& agent, int poll) {
             if (poll == 1)
                 agent.reset();   // its port closes: the system refuses what is sent there
         },
         {Outcome{FourSensorRow("Leall"), true, FourSensorRecord}, Outcome{SilentFourSensor, false, SilentFourRecord},
          Outcome{SilentFourSensor, false, SilentFourRecord}}},
        {"answers last", Agent(OldTwoSensor("Utolso", 5)), {}, nullptr, {lastOk, lastOk, lastOk}},
    };
    constexpr int Count = int(std::size(devices));

    std::vector<std::unique_ptr<ScriptedAgent>> agents;
    QByteArray lines;
    std::vector<QByteArray> ports;
    for (const DeviceHistory& device : devices) {
        agents.push_back(device.agent ? device.agent() : nullptr);
        QByteArray port = device.portText;
        if (port.isEmpty())
            port = QByteArray::number(agents.back() ? agents.back()->port() : ClosedPort());
        ports.push_back(port);
        lines += "127.0.0.1;public;" + port + "\r\n";
    }
    WriteFile(dir.filePath("ip.ini"), lines);

    std::array<std::vector<Cells>, HistoryPolls> rows;
    std::array<std::vector<std::array<CellStyle, GridColumns>>, HistoryPolls> styles;
    std::array<std::size_t, HistoryPolls> recordsAfter{};
    afterPoll = [&](int poll) {
        if (poll > HistoryPolls)
            return;
        for (int i = 0; i < Count; ++i) {
            rows[poll - 1].push_back(row(i + 1));
            styles[poll - 1].push_back(monitor->row(i + 1).styles);
            if (devices[i].afterPoll)
                devices[i].afterPoll(agents[std::size_t(i)], poll);
        }
        recordsAfter[poll - 1] = LogRecords(ReadBytes(logPath())).size();
        if (poll == HistoryPolls)
            monitor->stop();
    };
    start(300);
    ASSERT_TRUE(waitForPolls(HistoryPolls, 30000));

    std::array<CellStyle, GridColumns> ordinary, failure;
    ordinary.fill(CellStyle{0xFFFFFF, 0x000000});   // black on white
    failure.fill(CellStyle{0xC0C0C0, 0x0000FF});    // red on silver
    std::vector<Record> expectedRecords;
    for (int poll = 0; poll < HistoryPolls; ++poll) {
        SCOPED_TRACE("poll " + std::to_string(poll + 1));
        for (int i = 0; i < Count; ++i) {
            SCOPED_TRACE(devices[i].name);
            const Outcome& expected = devices[i].polls[std::size_t(poll)];
            // Every device is on 127.0.0.1: a silent one's port tells it apart.
            Cells expectedRow = expected.row;
            if (expectedRow[0] == "127.0.0.1")
                expectedRow[0] = "127.0.0.1:" + ports[std::size_t(i)];
            EXPECT_EQ(rows[poll][std::size_t(i)], expectedRow);
            EXPECT_EQ(styles[poll][std::size_t(i)], expected.answered ? ordinary : failure);
            if (expected.record)
                expectedRecords.push_back(*expected.record);
        }
        EXPECT_EQ(recordsAfter[std::size_t(poll)], expectedRecords.size()) << "one record per recognised device";
    }

    // Records in device order, poll after poll: each in its own place.
    std::vector<Record> records;
    for (const QByteArray& record : LogRecords(ReadBytes(logPath())))
        records.push_back(RecordValues(record));
    EXPECT_EQ(records, expectedRecords);

    // The two errors, each told for its own device at every poll; neither
    // stopped the polling.
    std::vector<std::pair<int, QString>> expectedErrors;
    for (int poll = 0; poll < HistoryPolls; ++poll) {
        expectedErrors.emplace_back(3, QStringLiteral("'abc' is not a valid floating point value."));
        expectedErrors.emplace_back(4, QStringLiteral("'16x1' is not a valid integer value."));
    }
    std::vector<std::pair<int, QString>> told = deviceErrors;
    std::stable_sort(told.begin(), told.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::stable_sort(expectedErrors.begin(), expectedErrors.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(told, expectedErrors);
    EXPECT_TRUE(fatal.isEmpty()) << fatal.join('\n').toStdString();
}

} // namespace
