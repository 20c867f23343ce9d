// The monitor as its faces see it: the signals it tells and the few commands
// it takes, against scripted agents on 127.0.0.1.
#include "log/log_format.h"
#include "monitor/monitor.h"
#include "polling/device_models.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/print_to.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

QByteArray DeviceLine(const ScriptedAgent& agent)
{
    return "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n";
}

class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        WriteFile(dir.filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
        WriteFile(dir.filePath("config.ini"), "1\r\n");
    }

    void make()
    {
        monitor = std::make_unique<Monitor>(PathBytes(dir.path()), clock, monotonic);
        monitor->setReceiveTimeout(200);
        monitor->setTickInterval(20);
        polls = std::make_unique<QSignalSpy>(monitor.get(), &Monitor::pollFinished);
        QObject::connect(monitor.get(), &Monitor::fatalMessage, [this](const QString& text) { fatal << text; });
        QObject::connect(monitor.get(), &Monitor::warning, [this](const QString& text) { warnings << text; });
        QObject::connect(monitor.get(), &Monitor::recordWritten,
                         [this](const DeviceTurn& turn) { records.push_back(turn); });
    }

    bool waitForPolls(int count) { return QTest::qWaitFor([&] { return polls->count() >= count; }, 10000); }

    QTemporaryDir dir;
    TestClock clock;
    TestMonotonicClock monotonic;
    ScriptedAgent first{NewThermometer(2, "Elso")};
    ScriptedAgent second{NewThermometer(4, "Masodik")};
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<QSignalSpy> polls;
    QStringList fatal;
    QStringList warnings;
    std::vector<DeviceTurn> records;
};

} // namespace

TEST_F(MonitorTest, MissingFilesAreToldInFileOrderAndNothingPolls)
{
    QFile::remove(dir.filePath("caption.ini"));
    QFile::remove(dir.filePath("config.ini"));
    make();
    QSignalSpy countdown(monitor.get(), &Monitor::countdownChanged);
    EXPECT_FALSE(monitor->start());
    EXPECT_EQ(fatal, (QStringList{
                         QStringLiteral("Az ip.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl elérhető "
                                        "legyen!"),
                         QStringLiteral("A caption.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl "
                                        "elérhető legyen!"),
                         QStringLiteral("A config.ini fájl nem tölthető be! Kérem ellenőrizze, hogy a fájl "
                                        "elérhető legyen!"),
                     }));
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(countdown.count(), 0);
    EXPECT_FALSE(QDir(dir.path()).exists(QStringLiteral("Adatok")));
}

TEST_F(MonitorTest, TheFirstPollStartsAtOnceAndTheCountdownRunsDownToTheNext)
{
    WriteFile(dir.filePath("ip.ini"), DeviceLine(first));
    WriteFile(dir.filePath("config.ini"), "3\r\n");
    make();
    std::vector<QString> events;
    QObject::connect(monitor.get(), &Monitor::countdownChanged,
                     [&](qint64 left) { events.push_back(QString::number(left)); });
    QObject::connect(monitor.get(), &Monitor::pollStarted,
                     [&](int devices) { events.push_back(QStringLiteral("poll %1").arg(devices)); });
    QObject::connect(monitor.get(), &Monitor::pollFinished, [&] { events.push_back(QStringLiteral("end")); });
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.size() >= 10; }, 10000));
    events.resize(10);
    // The first poll at once, then the countdown from the poll's start.
    EXPECT_EQ(events, (std::vector<QString>{"poll 1", "end", "2", "1", "0", "poll 1", "end", "2", "1", "0"}));
}

// The monitor's state: waiting from the start, polling while a poll runs,
// waiting again, and ended by a stop or by a fault it cannot work around.
TEST_F(MonitorTest, TheStateFollowsThePollsAndTheEnd)
{
    struct Case {
        const char* name;
        bool fault;     // a configuration file missing: the start fails
        std::vector<Monitor::State> states;
    };
    using S = Monitor::State;
    const Case cases[] = {
        {"a poll, then a stop before the next", false, {S::Waiting, S::Polling, S::Waiting, S::Ended}},
        {"a start that fails", true, {S::Ended}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir.filePath("ip.ini"), DeviceLine(first));
        WriteFile(dir.filePath("config.ini"), "600\r\n");
        if (c.fault)
            QFile::remove(dir.filePath("ip.ini"));
        make();
        EXPECT_EQ(monitor->state(), S::Idle);
        std::vector<S> states;
        QObject::connect(monitor.get(), &Monitor::stateChanged, [&](S state) {
            EXPECT_EQ(monitor->state(), state);
            states.push_back(state);
        });
        EXPECT_EQ(monitor->start(), !c.fault);
        if (!c.fault) {
            ASSERT_TRUE(waitForPolls(1));
            monitor->stop();
        }
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(monitor->state(), S::Ended);
    }
}

TEST_F(MonitorTest, AFailedRecordIsToldTwiceAndEndsTheMonitor)
{
    WriteFile(dir.filePath("ip.ini"), DeviceLine(first));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Adatok")));
    // The day's file is a folder: nothing can be appended to it.
    const QLocale locale = QLocale::system();
    const QString day = LogFileName(LogDateText(locale, clock.now().date()));
    ASSERT_TRUE(QDir(dir.filePath("Adatok")).mkdir(day));
    make();
    QSignalSpy stateChanges(monitor.get(), &Monitor::deviceStateChanged);
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fatal.size() >= 2; }, 10000));
    EXPECT_TRUE(fatal[0].startsWith(QStringLiteral("EInOutError error raised, with message : "))) << fatal[0].toStdString();
    EXPECT_EQ(fatal[1], LogUnreachableMessage);
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_FALSE(monitor->isPolling());
    EXPECT_TRUE(records.empty()) << "a record that is not on disk is not told as written";
    // One turn of a two-sensor device: three questions and its readout.
    EXPECT_EQ(first.requests(), 7) << "nothing more is asked once the monitor has stopped";
    EXPECT_EQ(polls->count(), 0);
}

TEST_F(MonitorTest, AReloadTakesTheNewDevicesAndABadFileKeepsTheOldOnes)
{
    WriteFile(dir.filePath("ip.ini"), DeviceLine(first));
    make();
    QSignalSpy configured(monitor.get(), &Monitor::configured);
    QSignalSpy reloaded(monitor.get(), &Monitor::reloaded);
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(waitForPolls(1));
    EXPECT_EQ(second.requests(), 0);

    WriteFile(dir.filePath("ip.ini"), DeviceLine(first) + DeviceLine(second));
    WriteFile(dir.filePath("riasztas.ini"), "1;1;0;30\r\n1;2;0;30\r\n2;1;0;30\r\n");
    EXPECT_TRUE(monitor->reload());
    ASSERT_EQ(reloaded.count(), 1) << "a reload says what it took";
    EXPECT_EQ(reloaded.last().at(0).toInt(), 2);
    EXPECT_EQ(reloaded.last().at(1).toInt(), 3);
    ASSERT_TRUE(waitForPolls(polls->count() + 2));
    EXPECT_GT(second.requests(), 0);
    EXPECT_EQ(configured.count(), 2);
    EXPECT_EQ(configured.last().at(0).toInt(), 2);
    EXPECT_EQ(monitor->row(2).texts[13], " OK ");

    // A line without its port: the reload is refused with the file's
    // message and the two devices go on being polled.
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public\r\n");
    EXPECT_FALSE(monitor->reload());
    EXPECT_EQ(reloaded.count(), 1) << "a refused reload took nothing";
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Az ip.ini fájl nem tölthető be!")));
    EXPECT_TRUE(fatal.isEmpty());
    const int before = second.requests();
    ASSERT_TRUE(waitForPolls(polls->count() + 1));
    EXPECT_GT(second.requests(), before);
    EXPECT_EQ(monitor->config().devices.size(), 2u);
}

// A saved device list must not blank the grid for a poll's length: a device
// that stays keeps its row's texts, on its new line if it moved, until the
// next poll writes them; a new line starts blank.
TEST_F(MonitorTest, ARowKeepsItsTextsOnItsNewLineUntilTheNextPoll)
{
    WriteFile(dir.filePath("ip.ini"), DeviceLine(first));
    WriteFile(dir.filePath("config.ini"), "3600\r\n");
    make();
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(waitForPolls(1));
    const GridRow polled = monitor->row(1);
    ASSERT_EQ(polled.texts[0], "Elso");
    ASSERT_EQ(polled.texts[13], " OK ");

    std::vector<int> changedRows;
    QObject::connect(monitor.get(), &Monitor::rowChanged, [&](int row, const GridRow&) { changedRows.push_back(row); });
    WriteFile(dir.filePath("ip.ini"), DeviceLine(second) + DeviceLine(first));
    ASSERT_TRUE(monitor->reload());
    EXPECT_EQ(polls->count(), 1) << "no poll came between";
    EXPECT_EQ(monitor->row(2).texts, polled.texts) << "the device that moved keeps its texts on its new line";
    EXPECT_EQ(monitor->row(1).texts, GridRow{}.texts) << "the new device's line starts blank";
    EXPECT_NE(std::find(changedRows.begin(), changedRows.end(), 2), changedRows.end()) << "the moved row is told";
}

TEST_F(MonitorTest, ADeviceAfterASilentOneCarriesTheTimeItsOwnTurnEnded)
{
    // The silent device holds the poll for its time-out; the other's
    // record waits for it but keeps the moment of its own reading.
    ScriptedAgent silent{NewThermometer(2, "Csendes")};
    silent.setFault(Fault::Silent);
    WriteFile(dir.filePath("ip.ini"), DeviceLine(silent) + DeviceLine(first));
    make();
    ASSERT_TRUE(monitor->start());
    // The wall clock moves on a minute when the silent device is found
    // silent, long after the answering device's turn has ended.
    QObject::connect(monitor.get(), &Monitor::rowChanged, [&](int row, const GridRow&) {
        if (row == 1)
            clock.advance(60'000);
    });
    const QDateTime start = clock.now();
    ASSERT_TRUE(waitForPolls(1));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].device, 0);
    EXPECT_EQ(records[1].device, 1);
    EXPECT_EQ(records[1].at, start) << "the answering device's reading is dated by its own turn";
}

TEST_F(MonitorTest, DeviceStatesAreToldWhenTheyChange)
{
    WriteFile(dir.filePath("ip.ini"), DeviceLine(first));
    make();
    std::vector<bool> states;
    QObject::connect(monitor.get(), &Monitor::deviceStateChanged, [&](int device, bool answering) {
        EXPECT_EQ(device, 0);
        states.push_back(answering);
    });
    ASSERT_TRUE(monitor->start());
    ASSERT_TRUE(waitForPolls(2));
    first.setFault(Fault::Silent);
    ASSERT_TRUE(waitForPolls(polls->count() + 2));
    first.setFault(Fault::None);
    ASSERT_TRUE(waitForPolls(polls->count() + 2));
    EXPECT_EQ(states, (std::vector<bool>{true, false, true}));
}

// A device is its host, port and community: after a reload, a device that
// has never answered must not take the model another community's device at
// the same address was recognised as, nor write that model's placeholder
// records; the same device on another line keeps its model.
TEST_F(MonitorTest, AReloadKeepsAModelOnlyForTheSameDevice)
{
    struct Case {
        const char* name;
        QByteArray community;   // of the one device after the reload, which then never answers
        bool keepsModel;
    };
    const Case cases[] = {
        {"another community at the same address", "masik", false},
        {"the same device moved to another line", "public", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first.setFault(Fault::None);
        records.clear();
        WriteFile(dir.filePath("ip.ini"), DeviceLine(first));
        make();
        ASSERT_TRUE(monitor->start());
        ASSERT_TRUE(waitForPolls(1));
        ASSERT_EQ(records.back().model, "Dravon5-2");

        WriteFile(dir.filePath("ip.ini"), DeviceLine(second) + "127.0.0.1;" + c.community + ";" +
                                               QByteArray::number(first.port()) + "\r\n");
        first.setFault(Fault::Silent);
        ASSERT_TRUE(monitor->reload());
        const std::size_t before = records.size();
        ASSERT_TRUE(waitForPolls(polls->count() + 2));
        int placeholders = 0;
        for (std::size_t i = before; i < records.size(); ++i) {
            if (records[i].device != 1)
                continue;
            EXPECT_FALSE(records[i].answered);
            if (IsKnownModel(records[i].model))
                ++placeholders;
        }
        if (c.keepsModel)
            EXPECT_GE(placeholders, 1) << "a known device keeps its placeholder record";
        else
            EXPECT_EQ(placeholders, 0) << "a device that never answered took another's model";
        monitor->stop();
        monitor.reset();
    }
}
