// Thermometers that fail while the whole program polls them: falling silent
// in the middle of a readout, never answering, refusing, answering with
// garbage, cut short, late or from the wrong port.
#include "log/daily_log.h"
#include "polling/poll_engine.h"
#include "tests/reliability/row_texts.h"
#include "tests/reliability/running_program.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/sanitizers.h"

#include <QLocale>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {

std::vector<Text> NeutralFailureRow()
{
    std::vector<Text> row(GridColumns, Filler);
    row[0] = Host;
    row[13] = Failed;
    return row;
}

// The records of the day's file, as their value fields.
std::vector<QList<QByteArray>> RecordedValues(const QString& path)
{
    std::vector<QList<QByteArray>> values;
    for (const QByteArray& record : LogRecords(ReadBytes(path)))
        values.push_back(RecordValues(record));
    return values;
}

using DeviceFaults = RunningProgram;

} // namespace

TEST_F(DeviceFaults, AgentFallingSilentInTheReadoutIsReadFullyWhenItComesBack)
{
    ScriptedAgent six(NewThermometer(6, "Gepterem", 1));
    ScriptedAgent two(OldTwoSensor("Iroda", 5));
    // The name, the description, the identifier and four of the six values.
    six.silenceAfter(7);
    devices({six.port(), two.port()});

    std::vector<Text> firstRow, secondRow;
    int sixRequests = 0, twoRequests = 0;
    afterPoll = [&](int poll) {
        if (poll != 1)
            return;
        firstRow = row(1);
        secondRow = row(2);
        sixRequests = six.requests();
        twoRequests = two.requests();
        six.recover();
    };
    start(300);
    ASSERT_TRUE(waitForPolls(2));
    EXPECT_TRUE(deviceErrors.empty()) << deviceErrorTexts().join('\n').toStdString();
    EXPECT_TRUE(fatal.isEmpty()) << fatal.join('\n').toStdString();

    // Each remaining entry was asked once and waited for; the row still says
    // the device answered.
    EXPECT_EQ(sixRequests, 15);
    EXPECT_EQ(firstRow, (std::vector<Text>{"Gepterem", Missing, Celsius("21.1"), Missing, Celsius("22.1"), Missing,
                                           Celsius("23.1"), Missing, Celsius("24.1"), Missing, MissingCelsius,
                                           Missing, MissingCelsius, Ok}));
    // The device after it was polled as usual.
    EXPECT_EQ(twoRequests, 7);
    EXPECT_EQ(secondRow, (std::vector<Text>{"Iroda", "Iroda 1", Missing, Celsius("21.5"), "Iroda 2",
                                            Celsius("22.5"), Unused, Unused, Unused, Unused, Unused, Unused, Unused,
                                            Ok}));

    // Back again: the next poll reads it whole.
    EXPECT_EQ(row(1), (std::vector<Text>{"Gepterem", "Gepterem 1", Celsius("21.1"), "Gepterem 2", Celsius("22.1"),
                                         "Gepterem 3", Celsius("23.1"), "Gepterem 4", Celsius("24.1"), "Gepterem 5",
                                         Celsius("25.1"), "Gepterem 6", Celsius("26.1"), Ok}));
    EXPECT_EQ(six.requests(), 30);

    const auto records = RecordedValues(logPath());
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records[0], (QList<QByteArray>{Tenths("21.1"), Tenths("22.1"), Tenths("23.1"), Tenths("24.1"),
                                             Missing, Missing}));
    EXPECT_EQ(records[1], (QList<QByteArray>{Tenths("21.5"), Tenths("22.5")}));
    EXPECT_EQ(records[2], (QList<QByteArray>{Tenths("21.1"), Tenths("22.1"), Tenths("23.1"), Tenths("24.1"),
                                             Tenths("25.1"), Tenths("26.1")}));
    EXPECT_EQ(records[3], (QList<QByteArray>{Tenths("21.5"), Tenths("22.5")}));
}

// One device of the poll, with what goes wrong with it and what the program
// makes of that.
struct FaultyDevice {
    const char* name;
    std::function<std::unique_ptr<ScriptedAgent>()> agent;   // none: a port where nothing listens
    int requests;                                             // that reach the agent in one poll
    std::vector<Text> row;                                    // empty: the row is left as it was
    std::optional<QList<QByteArray>> record;
};

TEST_F(DeviceFaults, EachFaultGivesItsPlaceholdersAndThePollGoesOn)
{
    auto with = [](ScriptedAgent::Values values, std::vector<std::pair<Fault, std::string>> faults) {
        return [values = std::move(values), faults = std::move(faults)] {
            auto agent = std::make_unique<ScriptedAgent>(values);
            agent->setLateBy(450);
            for (const auto& [fault, oid] : faults)
                agent->setFault(fault, oid);
            return agent;
        };
    };
    const std::vector<Text> silentFourSensor{Host, Missing, MissingCelsius, Missing, MissingCelsius, Missing,
                                             MissingCelsius, Missing, MissingCelsius, Filler, Filler, Filler,
                                             Filler, Failed};
    const FaultyDevice devices[] = {
        {"answering two-sensor", with(NewThermometer(2, "Elso"), {}), 7,
         {"Elso", "Elso 1", Missing, Celsius("21"), "Elso 2", Celsius("22"), Unused, Unused, Unused, Unused, Unused,
          Unused, Unused, Ok},
         QList<QByteArray>{Tenths("21"), Tenths("22")}},
        {"never answers", with(NewThermometer(4, "Csend"), {{Fault::Silent, ""}}), 3, NeutralFailureRow(), {}},
        {"nothing listens on its port", nullptr, 0, NeutralFailureRow(), {}},
        {"garbage to every request", with(NewThermometer(4, "Zaj"), {{Fault::Garbage, ""}}), 3,
         NeutralFailureRow(), {}},
        {"garbage for its name only", with(NewThermometer(4, "Nevtelen"), {{Fault::Garbage, SysNameOid}}), 3,
         silentFourSensor, QList<QByteArray>{Missing, MissingCelsius, Missing, MissingCelsius}},
        {"a value reply cut short", with(NewThermometer(4, "Csonka", 2), {{Fault::Truncated, NewValueOid(2)}}), 11,
         {"Csonka", "Csonka 1", Celsius("21.2"), "Csonka 2", MissingCelsius, "Csonka 3", Celsius("23.2"),
          "Csonka 4", Celsius("24.2"), Unused, Unused, Unused, Unused, Ok},
         QList<QByteArray>{Tenths("21.2"), Missing, Tenths("23.2"), Tenths("24.2")}},
        {"a name answered from another port",
         with(NewThermometer(4, "Masik", 3), {{Fault::OtherPort, NewNameOid(3)}}), 11,
         {"Masik", "Masik 1", Celsius("21.3"), "Masik 2", Celsius("22.3"), Missing, Celsius("23.3"), "Masik 4",
          Celsius("24.3"), Unused, Unused, Unused, Unused, Ok},
         QList<QByteArray>{Tenths("21.3"), Tenths("22.3"), Tenths("23.3"), Tenths("24.3")}},
        // The late answer must not be taken for the next entry's.
        {"a value answered too late", with(NewThermometer(4, "Keso", 4), {{Fault::Late, NewValueOid(1)}}), 11,
         {"Keso", "Keso 1", MissingCelsius, "Keso 2", Celsius("22.4"), "Keso 3", Celsius("23.4"), "Keso 4",
          Celsius("24.4"), Unused, Unused, Unused, Unused, Ok},
         QList<QByteArray>{Missing, Tenths("22.4"), Tenths("23.4"), Tenths("24.4")}},
        // It answered, but without a description it is no model the program
        // knows: no row, no record.
        {"its description cut short", with(NewThermometer(4, "Leiras"), {{Fault::Truncated, SysDescrOid}}), 3, {},
         {}},
        {"answering old two-sensor", with(OldTwoSensor("Utolso", 5), {}), 7,
         {"Utolso", "Utolso 1", Missing, Celsius("21.5"), "Utolso 2", Celsius("22.5"), Unused, Unused, Unused,
          Unused, Unused, Unused, Unused, Ok},
         QList<QByteArray>{Tenths("21.5"), Tenths("22.5")}},
    };

    std::vector<std::unique_ptr<ScriptedAgent>> agents;
    std::vector<quint16> ports;
    QByteArray lines;
    for (const FaultyDevice& device : devices) {
        agents.push_back(device.agent ? device.agent() : nullptr);
        const quint16 port = agents.back() ? agents.back()->port() : ClosedPort();
        ports.push_back(port);
        lines += "127.0.0.1;public;" + QByteArray::number(port) + "\r\n";
    }
    WriteFile(dir.filePath("ip.ini"), lines);

    std::vector<std::vector<Text>> rows;
    std::vector<int> requests;
    afterPoll = [&](int poll) {
        if (poll != 1)
            return;
        for (int i = 0; i < int(std::size(devices)); ++i) {
            rows.push_back(row(i + 1));
            requests.push_back(agents[i] ? agents[i]->requests() : 0);
        }
    };
    start(300);
    ASSERT_TRUE(waitForPolls(1));
    EXPECT_TRUE(deviceErrors.empty()) << deviceErrorTexts().join('\n').toStdString();
    EXPECT_TRUE(fatal.isEmpty()) << fatal.join('\n').toStdString();

    std::vector<QList<QByteArray>> expectedRecords;
    for (int i = 0; i < int(std::size(devices)); ++i) {
        const FaultyDevice& device = devices[i];
        SCOPED_TRACE(device.name);
        EXPECT_EQ(requests[i], device.requests) << "each entry is asked once";
        // Every device is on 127.0.0.1: a silent one's port tells it apart.
        std::vector<Text> expected = device.row.empty() ? std::vector<Text>(GridColumns) : device.row;
        if (expected[0] == Host)
            expected[0] = Host + ':' + QByteArray::number(ports[std::size_t(i)]);
        EXPECT_EQ(rows[i], expected);
        if (device.record)
            expectedRecords.push_back(*device.record);
    }
    const auto records = RecordedValues(logPath());
    ASSERT_GE(records.size(), expectedRecords.size());
    for (size_t i = 0; i < expectedRecords.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(records[i], expectedRecords[i]);
    }
}

// Failures the program cannot turn into "---": the device's error (a box in
// the window, a line headless), its failure row and placeholder record, and
// the polling goes on.
struct DeviceErrorFault {
    const char* name;
    std::string oid;
    ByteVector value;
    QString box;
    int requests;   // to the broken device in one poll, up to the failing entry
};

TEST_F(DeviceFaults, RepliesThatAreNoValueShowTheErrorBoxAndPollingGoesOn)
{
    const DeviceErrorFault faults[] = {
        {"a reading that is no number", NewValueOid(2), OctetString("abc"),
         QStringLiteral("'abc' is not a valid floating point value."), 3 + 2},
        {"a reply longer than the receive buffer", NewNameOid(1), OctetString(std::string(8200, 'x')),
         QStringLiteral("Socket Error # %1\n%2.").arg(EMSGSIZE).arg(QString::fromLocal8Bit(std::strerror(EMSGSIZE))),
         3 + 4 + 1},
    };
    const std::vector<Text> silentFourSensor{Host, Missing, MissingCelsius, Missing, MissingCelsius, Missing,
                                             MissingCelsius, Missing, MissingCelsius, Filler, Filler, Filler,
                                             Filler, Failed};
    for (const DeviceErrorFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        ProgramRun run;
        run.prepare();
        ScriptedAgent first(OldTwoSensor("Elso"));
        ScriptedAgent::Values values = NewThermometer(4, "Hibas");
        values[fault.oid] = fault.value;
        ScriptedAgent broken(values);
        ScriptedAgent last(OldTwoSensor("Utolso"));
        run.devices({first.port(), broken.port(), last.port()});
        std::vector<std::vector<Text>> rows;
        bool runningAfterSecondPoll = false;
        run.afterPoll = [&](int poll) {
            if (poll == 2) {
                rows = {run.row(1), run.row(2), run.row(3)};
                runningAfterSecondPoll = run.monitor->isRunning();
                run.monitor->stop();
            }
        };
        run.start(300);

        ASSERT_TRUE(run.waitForPolls(2, 10000)) << "the polls go on";
        // The broken device's error, told at every poll, and nothing else.
        const std::pair<int, QString> told{1, fault.box};
        EXPECT_EQ(run.deviceErrors, (std::vector<std::pair<int, QString>>{told, told}));
        EXPECT_TRUE(run.fatal.isEmpty()) << run.fatal.join('\n').toStdString();
        EXPECT_TRUE(runningAfterSecondPoll) << "the monitor goes on";
        EXPECT_EQ(broken.requests(), 2 * fault.requests) << "asked again in the next poll";
        EXPECT_EQ(last.requests(), 2 * 7) << "the device after it is polled";
        EXPECT_EQ(rows[0][13], Ok);
        std::vector<Text> silent = silentFourSensor;
        silent[0] = Host + ':' + QByteArray::number(broken.port());   // its host is shared: its port too
        EXPECT_EQ(rows[1], silent);
        EXPECT_EQ(rows[2][13], Ok);
        const auto records = RecordedValues(run.logPath());
        ASSERT_EQ(records.size(), 6u);
        EXPECT_EQ(records[1], (QList<QByteArray>{Missing, MissingCelsius, Missing, MissingCelsius}));
        EXPECT_EQ(records[4], records[1]);
    }
}

namespace {

int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

long ResidentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

// The monitor waits a second between polls; its poll engine, the channels
// and the daily log under it are started again at once here, so that many
// polls fit in a few seconds.
TEST_F(DeviceFaults, PollAfterPollOfFaultyDevicesHoldsNoMoreSocketsOrMemory)
{
    ScriptedAgent good(OldTwoSensor("Jo"));
    ScriptedAgent garbage(NewThermometer(4, "Zaj"));
    garbage.setFault(Fault::Garbage, NewValueOid(1));
    ScriptedAgent truncated(NewThermometer(6, "Csonka"));
    truncated.setFault(Fault::Truncated, NewNameOid(2));
    ScriptedAgent otherPort(NewThermometer(2, "Masik"));
    otherPort.setFault(Fault::OtherPort, NewValueOid(2));
    ScriptedAgent late(NewThermometer(2, "Keso"));
    late.setLateBy(40);
    late.setFault(Fault::Late, SysDescrOid);
    std::vector<DeviceAddress> devices;
    for (quint16 port : {good.port(), garbage.port(), truncated.port(), ClosedPort(), otherPort.port(), late.port()})
        devices.push_back({"127.0.0.1", "public", QByteArray::number(port)});

    // Short waits, so many polls fit in a few seconds.
    channels.setReceiveTimeout(20);
    PollEngine engine(channels, clock);
    DailyLog log(PathBytes(dir.path()), clock);
    engine.setDevices(devices);
    QStringList failures;
    engine.setRecordWriter([&](const DeviceTurn& turn) {
        const std::optional<QString> failure = log.writeRecord(turn);
        if (failure)
            failures << *failure;
        return !failure;
    });
    QObject::connect(&engine, &PollEngine::recordReady, [&](const DeviceTurn& turn) {
        if (!turn.error.isEmpty())
            failures << turn.error;
    });

    constexpr int WarmUp = 10;
    constexpr int Measured = 60;
    int polls = 0;
    int descriptorsAfterWarmUp = 0, descriptorsAtEnd = 0;
    long kibAfterWarmUp = 0, kibAtEnd = 0;
    QObject::connect(&engine, &PollEngine::pollFinished, [&] {
        ++polls;
        if (polls == WarmUp) {
            descriptorsAfterWarmUp = OpenDescriptors();
            kibAfterWarmUp = ResidentKiB();
        }
        if (polls == WarmUp + Measured) {
            descriptorsAtEnd = OpenDescriptors();
            kibAtEnd = ResidentKiB();
            return;
        }
        QTimer::singleShot(0, &engine, [&] { engine.startPoll(); });
    });
    log.createTodaysFile();
    engine.startPoll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls >= WarmUp + Measured; }, 60000));
    engine.stop();
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(descriptorsAtEnd, descriptorsAfterWarmUp);
    if (ResidentSizeIsMeaningful) {
        EXPECT_LT(kibAtEnd - kibAfterWarmUp, 2 * 1024);
    }
    // Every poll went through every fault; with time-outs this short a busy
    // machine may turn an answer into "---", so the rows are not compared.
    EXPECT_GE(late.requests(), 3 * (WarmUp + Measured));
    EXPECT_GE(good.requests(), 3 * (WarmUp + Measured));
}
