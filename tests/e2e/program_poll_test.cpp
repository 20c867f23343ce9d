// The whole program against the simulated thermometers: the window built
// from its three files, polling snmpsimd on 127.0.0.1, writing its grid and
// its log.
#include "app/device_error_boxes.h"
#include "app/main_window.h"
#include "display/status_grid.h"
#include "monitor/monitor.h"
#include "support/open_error_boxes.h"
#include "support/print_to.h"
#include "support/recording_prompter.h"
#include "support/snmp_sim.h"
#include "support/test_clock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const Text Degree = " C\xB0";

// The program as main.cpp puts it together on one folder: the monitor, the
// window subscribed to it, the boxes answered by the test.
struct Program {
    Program(const QString& folder, int receiveTimeoutMs) : monitor(folder, clock, monotonic), window(monitor, prompter)
    {
        monitor.setReceiveTimeout(receiveTimeoutMs);
        QObject::connect(&monitor, &Monitor::pollFinished, [this] { ++polls; });
    }

    bool start()
    {
        if (!monitor.start())
            return false;
        window.show();
        return true;
    }

    const StatusGrid& grid() const { return *window.grid(); }

    TestClock clock;
    TestMonotonicClock monotonic;
    Monitor monitor;
    RecordingPrompter prompter;
    MainWindow window;
    int polls = 0;
};

// A UDP port on 127.0.0.1 with nothing listening: the system refuses
// datagrams sent to it.
quint16 ClosedPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();   // closed again when the socket goes
}

class ProgramPoll : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sim = new SnmpSim(); }
    static void TearDownTestSuite()
    {
        delete sim;
        sim = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(sim->ok()) << sim->error().toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("Adatok"));
        write("caption.ini", "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n");
        write("config.ini", "1\r\n");
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // ip.ini from "community" or "community@port" entries, the port being
    // the simulator's unless given.
    void devices(const QStringList& entries)
    {
        QByteArray lines;
        for (const QString& entry : entries) {
            const QStringList parts = entry.split('@');
            const QString port = parts.size() > 1 ? parts[1] : QString::number(sim->port());
            lines += ("127.0.0.1;" + parts[0] + ";" + port + "\r\n").toUtf8();
        }
        write("ip.ini", lines);
    }

    void start(int receiveTimeoutMs = 500)
    {
        program = std::make_unique<Program>(dir.path(), receiveTimeoutMs);
        ASSERT_TRUE(program->start());
    }

    // Waits until the first poll has ended.
    bool firstPollEnds(int ms = 20000)
    {
        return QTest::qWaitFor([&] { return program->polls > 0; }, ms);
    }

    QByteArray todaysLog() const
    {
        const QDir logDir(dir.filePath("Adatok"));
        const QStringList files = logDir.entryList({QStringLiteral("*txt")}, QDir::Files);
        if (files.size() != 1)
            return {};
        QFile file(logDir.filePath(files[0]));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static SnmpSim* sim;
    QTemporaryDir dir;
    std::unique_ptr<Program> program;
};

SnmpSim* ProgramPoll::sim = nullptr;

// A cell pattern: "V" a temperature value with its unit, "H" a humidity,
// anything else the exact text.
void ExpectRow(const std::vector<Text>& cells, const std::vector<const char*>& pattern)
{
    static const QRegularExpression number(QStringLiteral("^-?\\d+([.,]\\d+)?$"));
    ASSERT_EQ(cells.size(), pattern.size());
    for (size_t c = 0; c < cells.size(); ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        const std::string p = pattern[c];
        if (p == "V" || p == "H") {
            const Text unit = p == "V" ? Degree : Text(" %");
            ASSERT_TRUE(cells[c].endsWith(unit)) << cells[c].toStdString();
            const QString value = QString::fromLatin1(cells[c].chopped(unit.size()));
            EXPECT_TRUE(number.match(value).hasMatch()) << value.toStdString();
        } else {
            EXPECT_EQ(cells[c], Text(pattern[c]));
        }
    }
}

std::vector<Text> Cells(const StatusGrid& grid, int row)
{
    std::vector<Text> cells;
    for (int column = 0; column < GridColumns; ++column)
        cells.push_back(grid.cell(column, row));
    return cells;
}

} // namespace

TEST_F(ProgramPoll, EveryModelInBothGenerationsFillsItsRow)
{
    devices({"d2-old", "d2-new", "d4-old", "d4-new", "d6-old", "d6-new", "rh-old", "rh-new"});
    start();
    ASSERT_TRUE(firstPollEnds());
    EXPECT_TRUE(program->prompter.shown.empty());
    const StatusGrid& g = program->grid();
    const char* d = " -- ";

    struct Expected {
        const char* community;
        int row;
        std::vector<const char*> cells;
    };
    const Expected rows[] = {
        {"d2-old", 1, {"Iroda-1", "Iroda", "---", "V", "Folyos\xC3\xB3", "V", d, d, d, d, d, d, d, " OK "}},
        {"d4-old", 3, {"Szerverterem-1", "Rack el\xC3\xB6l", "V", "Rack h\xC3\xA1tul", "V", "Padl\xC3\xB3", "V",
                       "Mennyezet", "V", d, d, d, d, " OK "}},
        {"rh-new", 8, {"Labor-1", "M\xC3\xA9r\xC5\x91" "asztal", "H", "V", "Ablak mellett", "V", d, d, d, d, d, d, d,
                       " OK "}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.community);
        ExpectRow(Cells(g, r.row), r.cells);
    }
    // The other five: every column filled, the status " OK ".
    for (int row : {2, 4, 5, 6, 7}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(g.cell(13, row), Text(" OK "));
        for (int column = 0; column < GridColumns; ++column)
            EXPECT_FALSE(g.cell(column, row).isEmpty());
    }
    // The six-sensor rows show six values, each with its unit.
    for (int row : {5, 6})
        for (int column : {2, 4, 6, 8, 10, 12})
            EXPECT_TRUE(g.cell(column, row).endsWith(Degree)) << row << "," << column;

    // One record per device, in table order, after the header and the empty line.
    const QList<QByteArray> lines = todaysLog().split('\n');
    ASSERT_GE(lines.size(), 2 + 8);
    EXPECT_EQ(lines[1], QByteArray("\r"));
    const int fields[] = {4, 4, 6, 6, 8, 8, 5, 5};   // date, time and the values
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(lines[2 + i].count(';') + 1, fields[i]) << lines[2 + i].toStdString();
}

TEST_F(ProgramPoll, SilentRefusedAndUnmarkedDevicesGetWhatTheySaid)
{
    const QString closed = QString::number(ClosedPort());
    devices({"nomarker", "public@" + closed, "noname", "no-such-community", "d4-new"});
    start(300);
    ASSERT_TRUE(firstPollEnds());
    const StatusGrid& g = program->grid();
    const char* f = " --  ";

    // An answered device without a marker says it is no thermometer.
    ExpectRow(Cells(g, 1), {"Switch-F\xC3\xB6ldszint", "", "", "", "", "", "", "", "", "", "", "", "",
                            "nem h\xF5m\xE9r\xF5"});
    // A refused port: nothing answered, not even the description; the host
    // stands where the name would, with the port, since the other devices
    // are on the same host.
    const std::string refused = "127.0.0.1:" + closed.toStdString();
    const std::string h = "127.0.0.1:" + std::to_string(sim->port());
    ExpectRow(Cells(g, 2), {refused.c_str(), f, f, f, f, f, f, f, f, f, f, f, f, " Hiba! "});
    // An empty name counts as silent; its description still names the model.
    ExpectRow(Cells(g, 3),
              {h.c_str(), "--- C\xB0", "---", "--- C\xB0", "---", " -- ", f, f, f, f, f, f, f, " Hiba! "});
    // A device that never answers.
    ExpectRow(Cells(g, 4), {h.c_str(), f, f, f, f, f, f, f, f, f, f, f, f, " Hiba! "});
    EXPECT_EQ(g.cell(13, 5), Text(" OK "));

    // Rows keep their own colours: the failed rows red on silver, the
    // answered one after them black on white.
    for (int column = 0; column < GridColumns; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(g.style(column, 3), CellStyles::Failed);
        EXPECT_EQ(g.style(column, 5), CellStyles::Normal);
    }

    // Records for the two recognised models only: the silent one's placeholders first.
    const QList<QByteArray> lines = todaysLog().split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[2].endsWith(";---;--- C\xB0\r")) << lines[2].toStdString();
    EXPECT_EQ(lines[3].count(';'), 5);
    EXPECT_EQ(lines[4], QByteArray());
}

TEST_F(ProgramPoll, TheWindowAnswersWhileASilentDeviceIsPolled)
{
    devices({"no-such-community", "d2-new"});
    start(1000);
    QElapsedTimer clock;
    qint64 last = -1, longest = 0;
    int beatsWhilePolling = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (program->monitor.isPolling()) {
            ++beatsWhilePolling;
            const qint64 now = clock.elapsed();
            if (last >= 0)
                longest = std::max(longest, now - last);
            last = now;
        } else {
            last = -1;
        }
    });
    clock.start();
    beat.start(10);
    ASSERT_TRUE(firstPollEnds());
    // Three one-second waits on the silent device; the 10 ms timer kept
    // running through them.
    EXPECT_GT(beatsWhilePolling, 100);
    EXPECT_LT(longest, 250);
    EXPECT_EQ(program->grid().cell(13, 2), Text(" OK "));
}

TEST_F(ProgramPoll, EndingTheProgramDuringAPollEndsItAtOnceKeepingWhatWasWritten)
{
    struct Ending {
        const char* name;
        std::function<void(MainWindow&)> end;
    };
    const Ending endings[] = {
        {"Kil\xC3\xA9p\xC3\xA9s", [](MainWindow& w) { w.quitAction()->trigger(); }},
        {"the window closed", [](MainWindow& w) { w.close(); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        QTemporaryDir run;
        ASSERT_TRUE(QDir(run.path()).mkdir("Adatok"));
        for (const char* name : {"caption.ini", "config.ini"})
            ASSERT_TRUE(QFile::copy(dir.filePath(name), run.filePath(name)));
        devices({"d2-old", "no-such-community", "d4-old"});
        ASSERT_TRUE(QFile::copy(dir.filePath("ip.ini"), run.filePath("ip.ini")));
        Program runProgram(run.path(), 3000);
        ASSERT_TRUE(runProgram.start());
        const StatusGrid& grid = runProgram.grid();

        // Once the first and the third device's rows are written, only the
        // second one is being waited for: end the program then, from inside
        // the poll.
        QElapsedTimer sinceEnd;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!sinceEnd.isValid() && grid.cell(13, 1) == " OK " && grid.cell(13, 3) == " OK ") {
                sinceEnd.start();
                ending.end(runProgram.window);
            }
        });
        watch.start(10);
        bool failsafe = false;
        QTimer::singleShot(15000, &watch, [&] {
            failsafe = true;
            QCoreApplication::quit();
        });
        QApplication::exec();
        watch.stop();

        ASSERT_FALSE(failsafe) << "the program ends";
        ASSERT_TRUE(sinceEnd.isValid());
        EXPECT_LT(sinceEnd.elapsed(), 1000) << "the wait on the silent device ends at once";
        EXPECT_FALSE(runProgram.monitor.isRunning());
        EXPECT_EQ(grid.cell(13, 2), Text()) << "the silent device's turn ended unfinished";
        EXPECT_TRUE(runProgram.prompter.shown.empty());
        QFile log(run.filePath("Adatok/" + QDir(run.filePath("Adatok")).entryList({QStringLiteral("*txt")}, QDir::Files).value(0)));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().split('\n');
        ASSERT_EQ(lines.size(), 4) << "header, empty line, one record, nothing after the last line end";
        EXPECT_EQ(lines[2].count(';'), 3) << "the first device's record is on disk";
        // The third device's row is written, but its record waits for the
        // second device's, which never comes: no record out of its place.
        EXPECT_EQ(lines[3], QByteArray());
    }
}

TEST_F(ProgramPoll, APortThatIsNotANumberFailsThatDeviceOnly)
{
    devices({"d2-new@abc", "d2-old"});
    start();
    MainWindow& window = program->window;
    const StatusGrid& grid = program->grid();
    const QString error = QStringLiteral("'abc' is not a valid integer value.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.errorBoxes().box(0) != nullptr; }, 10000));
    EXPECT_EQ(OpenErrorBoxTexts(window), std::set<QString>{error});
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.cell(13, 2) == Text(" OK "); }, 10000))
        << "the device after it is polled";
    EXPECT_EQ(grid.cell(13, 1), Text(" Hiba! "));
    EXPECT_EQ(grid.cell(0, 1), Text("127.0.0.1:abc")) << "no name: its host, and its port beside a device on the same host";
    // Once the box is closed, the next poll's try opens it again.
    QPointer<QMessageBox> first = window.errorBoxes().box(0);
    first->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull() && window.errorBoxes().box(0) != nullptr; }, 10000))
        << "tried again next poll";
    EXPECT_EQ(OpenErrorBoxTexts(window), std::set<QString>{error});
    EXPECT_TRUE(program->prompter.shown.empty()) << "no modal box";
    EXPECT_TRUE(program->monitor.isRunning());
}
