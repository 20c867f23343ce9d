// The monitor without a window, run as a server runs it: no display, the
// simulated thermometers, signals to end it.
#include "tests/cli/checker_process.h"

#include "tests/support/snmp_sim.h"

#include <QDate>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// The values each record of the devices below carries, in table order.
const int FourSensorValues = 4;
const int TwoSensorValues = 2;

// Every line of the log whole (CR LF ended), the header and the empty line
// first, then records of the two answering devices in turn, each with its
// own number of values. Returns the number of records.
int CheckWholeRecords(const QByteArray& log)
{
    EXPECT_TRUE(log.endsWith("\r\n")) << "the last line is whole";
    QList<QByteArray> lines = log.split('\n');
    lines.removeLast();   // after the last LF
    EXPECT_GE(lines.size(), 2);
    if (lines.size() < 2)
        return 0;
    EXPECT_TRUE(lines[0].startsWith("Datum;Ido;"));
    EXPECT_EQ(lines[1], "\r");
    int records = 0;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        EXPECT_TRUE(lines[i].endsWith('\r'));
        const int values = int(lines[i].chopped(1).split(';').size()) - 2;
        EXPECT_EQ(values, records % 2 == 0 ? FourSensorValues : TwoSensorValues);
        ++records;
    }
    return records;
}

// Standard error without the lines that tell the start and each device's
// state as it changes: what else the program had to say.
QByteArray WithoutStateLines(const QByteArray& err)
{
    static const QRegularExpression stateLine(
        QStringLiteral("^(A Dravon5 checker elindult\\. |Újraolvasva: |ip\\.ini \\d+\\. sor, [^:]*: "
                       "(válaszol|újra válaszol|nem válaszol))"));
    QByteArray rest;
    for (const QByteArray& line : err.split('\n')) {
        if (!line.isEmpty() && !stateLine.match(QString::fromLocal8Bit(line)).hasMatch())
            rest += line + '\n';
    }
    return rest;
}

// A message's detail lines (indented under it) left out.
QByteArray WithoutDetailLines(const QByteArray& err)
{
    QByteArray rest;
    for (const QByteArray& line : err.split('\n')) {
        if (!line.isEmpty() && !line.startsWith("  "))
            rest += line + '\n';
    }
    return rest;
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
        ASSERT_TRUE(dir.isValid());
    }

    SnmpSim sim;
    QTemporaryDir dir;
};

struct SignalCase {
    const char* name;
    int signal;
    bool silentDevice;   // the poll waits on a device that never answers
};

} // namespace

TEST_F(Headless, SignalsEndItAtOnceWithOnlyWholeRecords)
{
    const SignalCase cases[] = {
        {"SIGTERM while a query waits", SIGTERM, true},
        {"SIGINT while a query waits", SIGINT, true},
        {"SIGTERM between polls", SIGTERM, false},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        // "kikapcsolt" is served by no data file: the simulator never answers
        // it. The device after it must not be polled once the signal came.
        if (c.silentDevice)
            PrepareWorkingFolder(work.path(), sim.port(), {"d4-new", "d2-old", "kikapcsolt", "d4-new"});
        else
            PrepareWorkingFolder(work.path(), sim.port(), {"d4-new", "d2-old"}, 2);

        QProcess monitor;
        monitor.setProcessEnvironment(NoDisplayEnvironment());
        monitor.start(BuiltChecker, {"--headless", "--dir", work.path()});
        ASSERT_TRUE(monitor.waitForStarted(5000));
        // The header, the empty line and both records of the first poll; the
        // poll then waits on the silent device for 3 s per query, or the
        // next poll is 2 s away.
        const bool recorded = WaitForLogLines(work.path(), 4, monitor);
        if (!recorded) {
            monitor.kill();
            monitor.waitForFinished(5000);
            FAIL() << "no records: " << monitor.readAllStandardError().toStdString();
        }
        ASSERT_EQ(monitor.state(), QProcess::Running);
        QElapsedTimer ending;
        ending.start();
        ::kill(pid_t(monitor.processId()), c.signal);
        const bool ended = monitor.waitForFinished(5000);
        const qint64 endedAfterMs = ending.elapsed();
        if (!ended)
            monitor.kill();
        ASSERT_TRUE(ended);
        EXPECT_LT(endedAfterMs, 1000);
        EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(monitor.exitCode(), 0);
        EXPECT_EQ(WithoutStateLines(monitor.readAllStandardError()), QByteArray());
        const int records = CheckWholeRecords(LogBytes(work.path()));
        if (c.silentDevice) {
            EXPECT_EQ(records, 2);
        } else {
            EXPECT_GE(records, 2);
        }
        // The monitor wrote its log and nothing else.
        EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
                  QStringList({"Adatok", "caption.ini", "config.ini", "ip.ini"}));
    }
}

// SIGHUP reads the files again: a device added to ip.ini is polled from
// the next poll, a file that cannot be taken is one line and changes
// nothing, and the service goes on until it is told to end.
TEST_F(Headless, SighupReadsTheFilesAgainWithoutARestart)
{
    PrepareWorkingFolder(dir.path(), sim.port(), {"d4-new"});
    QProcess monitor;
    monitor.setProcessEnvironment(NoDisplayEnvironment());
    monitor.start(BuiltChecker, {"--headless", "--dir", dir.path()});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    ASSERT_TRUE(WaitForLogLines(dir.path(), 3, monitor)) << monitor.readAllStandardError().toStdString();

    // A second device: its two-value records follow the first one's.
    WriteFile(QDir(dir.path()).filePath("ip.ini"), "127.0.0.1;d4-new;" + QByteArray::number(sim.port()) +
                                                        "\r\n127.0.0.1;d2-old;" + QByteArray::number(sim.port()) +
                                                        "\r\n");
    ::kill(pid_t(monitor.processId()), SIGHUP);
    const auto hasTwoValueRecord = [&] {
        for (const QByteArray& line : LogBytes(dir.path()).split('\n'))
            if (line.count(';') == 3 && line.endsWith('\r'))
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(hasTwoValueRecord, 20000)) << LogBytes(dir.path()).toStdString();
    EXPECT_EQ(monitor.state(), QProcess::Running);

    // A line without its port: said in one line with its detail (the line
    // and what to do) under it, and the two devices go on.
    WriteFile(QDir(dir.path()).filePath("ip.ini"), "127.0.0.1;d4-new\r\n");
    ::kill(pid_t(monitor.processId()), SIGHUP);
    QByteArray errors;
    QByteArray all;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            all += monitor.readAllStandardError();
            errors = WithoutStateLines(all);
            return errors.count('\n') >= 3;
        },
        10000));
    EXPECT_TRUE(errors.startsWith(QStringLiteral("Az ip.ini fájl nem tölthető be!").toLocal8Bit()))
        << errors.toStdString();
    const QList<QByteArray> told = errors.split('\n');
    ASSERT_EQ(told.size(), 4) << errors.toStdString();
    EXPECT_EQ(told[1], "  " + QDir(dir.path()).filePath("ip.ini").toUtf8() +
                           ", 1. sor: hi\xC3\xA1nyzik a port (a harmadik mez\xC5\x91).");
    EXPECT_TRUE(told[2].startsWith("  Teend\xC5\x91: ")) << errors.toStdString();
    const int lines = int(LogBytes(dir.path()).count("\r\n"));
    ASSERT_TRUE(WaitForLogLines(dir.path(), lines + 2, monitor));
    EXPECT_EQ(monitor.state(), QProcess::Running);

    ::kill(pid_t(monitor.processId()), SIGTERM);
    ASSERT_TRUE(monitor.waitForFinished(5000));
    EXPECT_EQ(monitor.exitCode(), 0);
}

TEST_F(Headless, PollsAgainAndAgainWithoutADisplay)
{
    PrepareWorkingFolder(dir.path(), sim.port(), {"d4-new", "d2-old"});
    QProcess monitor;
    monitor.setProcessEnvironment(NoDisplayEnvironment());
    monitor.start(BuiltChecker, {"--headless", "--dir", dir.path()});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    // Three polls of two devices after the header and the empty line.
    const bool recorded = WaitForLogLines(dir.path(), 8, monitor);
    ::kill(pid_t(monitor.processId()), SIGTERM);
    ASSERT_TRUE(monitor.waitForFinished(5000));
    EXPECT_TRUE(recorded) << monitor.readAllStandardError().toStdString();
    EXPECT_EQ(monitor.exitCode(), 0);
    EXPECT_GE(CheckWholeRecords(LogBytes(dir.path())), 6);
}

namespace {

struct BrokenStart {
    const char* name;
    const char* file;
    QByteArray contents;   // null: the file is removed
    QByteArray message;    // the line on standard error
};

} // namespace

TEST_F(Headless, AConfigurationThatCannotBeReadEndsItWithItsMessage)
{
    const BrokenStart cases[] = {
        {"ip.ini missing", "ip.ini", QByteArray(),
         "Az ip.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem ellen\xC5\x91rizze, hogy a f\xC3\xA1jl "
         "el\xC3\xA9rhet\xC5\x91 legyen!"},
        {"ip.ini with an empty line", "ip.ini", "127.0.0.1;d4-new;161\r\n\r\n127.0.0.1;d2-old;161\r\n",
         "Az ip.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem ellen\xC5\x91rizze, hogy a f\xC3\xA1jl "
         "el\xC3\xA9rhet\xC5\x91 legyen \xC3\xA9s a f\xC3\xA1jl ne tartalmazzon felesleges \xC3\xBCres sorokat!"},
        {"config.ini not a number", "config.ini", "egy perc\r\n",
         "A config.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem ellen\xC5\x91rizze, hogy a f\xC3\xA1jl "
         "el\xC3\xA9rhet\xC5\x91 legyen \xC3\xA9s a f\xC3\xA1jl ne tartalmazzon felesleges \xC3\xBCres sorokat!"},
    };
    for (const BrokenStart& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        PrepareWorkingFolder(work.path(), sim.port(), {"d4-new"});
        if (c.contents.isNull())
            ASSERT_TRUE(QFile::remove(QDir(work.path()).filePath(c.file)));
        else
            WriteFile(QDir(work.path()).filePath(c.file), c.contents);

        const Finished run = RunToEnd(BuiltChecker, {"--headless", "--dir", work.path()}, NoDisplayEnvironment(),
                                      5000);
        ASSERT_TRUE(run.ended) << "it does not wait for anything";
        EXPECT_EQ(run.how, QProcess::NormalExit);
        EXPECT_EQ(run.status, 1);
        // The message as one line, then only its detail's indented lines
        // (their texts are checked in message_detail_test.cpp).
        EXPECT_EQ(FirstLine(run.err), c.message);
        QList<QByteArray> rest = run.err.mid(c.message.size() + 1).split('\n');
        EXPECT_EQ(rest.takeLast(), QByteArray());
        EXPECT_FALSE(rest.isEmpty()) << run.err.toStdString();
        for (const QByteArray& line : rest)
            EXPECT_TRUE(line.startsWith("  ")) << run.err.toStdString();
        EXPECT_EQ(run.out, QByteArray());
        // No poll: the day's file holds its header and the empty line only.
        EXPECT_EQ(LogBytes(work.path()).count("\r\n"), 2);
    }
}

// A reading that is no number is that device's error alone: its line on
// standard error, its placeholder record, and the polls go on for every
// device; the monitor keeps running until it is told to end.
TEST(HeadlessDeviceError, AReadingThatIsNoNumberIsALineAndPollingGoesOn)
{
    SnmpSim sim(QStringLiteral(DRAVON_TEST_DATA_DIR "/cli/data"));
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    PrepareWorkingFolder(work.path(), sim.port(), {"jo", "hibas"});
    QProcess monitor;
    monitor.setProcessEnvironment(NoDisplayEnvironment());
    monitor.start(BuiltChecker, {"--headless", "--dir", work.path()});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    // Two polls: the header, the empty line and two records each.
    ASSERT_TRUE(WaitForLogLines(work.path(), 6, monitor)) << LogBytes(work.path()).toStdString();
    ASSERT_EQ(monitor.state(), QProcess::Running) << "a device's error ended the monitor";
    ::kill(pid_t(monitor.processId()), SIGTERM);
    ASSERT_TRUE(monitor.waitForFinished(5000));
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0);
    // Told with the device's state, once while it holds.
    const QByteArray err = WithoutDetailLines(WithoutStateLines(monitor.readAllStandardError()));
    EXPECT_EQ(err, QStringLiteral("ip.ini 2. sor, 127.0.0.1: hiba: 'abc' is not a valid floating point value.\n")
                       .toLocal8Bit());
    // The failing device keeps its place with its model's placeholders.
    const QList<QByteArray> lines = LogBytes(work.path()).split('\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[2].split(';').size(), 2 + TwoSensorValues) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].endsWith(";---;--- C\xB0\r")) << lines[3].toStdString();
    EXPECT_TRUE(lines[5].endsWith(";---;--- C\xB0\r")) << lines[5].toStdString();
}

// A journal reads standard error line by line: a device's error whose text
// holds line breaks (here the reply the reading could not be taken from)
// is still one line, and the polls go on.
TEST(HeadlessDeviceError, AnErrorWithLineBreaksInsideIsOneLine)
{
    SnmpSim sim(QStringLiteral(DRAVON_TEST_DATA_DIR "/cli/data"));
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    // Their first readings: "2" CR LF "1", and "a" LF "b" CR "c".
    PrepareWorkingFolder(work.path(), sim.port(), {"crlf", "jo", "lfcr"});
    QProcess monitor;
    monitor.setProcessEnvironment(NoDisplayEnvironment());
    monitor.start(BuiltChecker, {"--headless", "--dir", work.path()});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    // Two polls: the header, the empty line and three records each.
    ASSERT_TRUE(WaitForLogLines(work.path(), 8, monitor)) << LogBytes(work.path()).toStdString();
    ASSERT_EQ(monitor.state(), QProcess::Running) << "a device's error ended the monitor";
    ::kill(pid_t(monitor.processId()), SIGTERM);
    ASSERT_TRUE(monitor.waitForFinished(5000));
    EXPECT_EQ(monitor.exitCode(), 0);

    const QByteArray all = monitor.readAllStandardError();
    EXPECT_FALSE(all.contains('\r')) << all.toStdString();
    ASSERT_TRUE(all.endsWith('\n')) << all.toStdString();
    // Each error is one line, told once while it holds, with its device.
    const QByteArray err = WithoutStateLines(all);
    QList<QByteArray> lines = err.split('\n');
    lines.removeLast();
    // Each message's detail follows it on indented lines of its own.
    lines.removeIf([](const QByteArray& line) { return line.startsWith("  "); });
    EXPECT_EQ(lines, (QList<QByteArray>{"ip.ini 1. sor, 127.0.0.1: hiba: '2 1' is not a valid floating point value.",
                                        "ip.ini 3. sor, 127.0.0.1: hiba: 'a b c' is not a valid floating point value."}))
        << all.toStdString();
}

namespace {

// The environment the systemd unit gives the program: its Environment=
// lines, over a service's environment, which has no locale variables.
QProcessEnvironment ServiceEnvironment(bool withUnitsSettings)
{
    QProcessEnvironment environment = NoDisplayEnvironment();
    for (const QString& name : environment.keys())
        if (name == "LANG" || name == "LANGUAGE" || name.startsWith("LC_"))
            environment.remove(name);
    if (!withUnitsSettings)
        return environment;
    const QByteArray unit = ReadFile(QStringLiteral(DRAVON_SOURCE_DIR "/packaging/dravon5-checker@.service.in"));
    EXPECT_FALSE(unit.isEmpty());
    for (const QByteArray& line : unit.split('\n')) {
        if (!line.startsWith("Environment="))
            continue;
        const QByteArray assignment = line.mid(int(qstrlen("Environment="))).trimmed();
        const qsizetype equals = assignment.indexOf('=');
        environment.insert(QString::fromUtf8(assignment.left(equals)), QString::fromUtf8(assignment.mid(equals + 1)));
    }
    return environment;
}

QString HungarianDayFile(const QDate& day)
{
    return QStringLiteral("%1. %2. %3.txt")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QString CLocaleDayFile(const QDate& day)
{
    return QLocale::c().toString(day, QStringLiteral("d MMM yyyy")) + QStringLiteral("txt");
}

} // namespace

// A service starts without LANG: the day's file would be named in the C
// locale's short date. The unit's setting names it as a Hungarian desktop
// does, on a machine with no Hungarian system locale too: the program
// carries its own locale data.
TEST(HeadlessLocale, TheUnitsSettingNamesTheDayFileAsAHungarianDesktopDoes)
{
    const struct {
        const char* name;
        bool withUnitsSettings;
        QString (*dayFile)(const QDate&);
    } cases[] = {
        {"a bare service environment", false, &CLocaleDayFile},
        {"with the unit's Environment=", true, &HungarianDayFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        // Nothing answers: the day's file is made at the start all the same.
        PrepareWorkingFolder(work.path(), 9, {"public"}, 60);
        const QDate before = QDate::currentDate();
        QProcess monitor;
        monitor.setProcessEnvironment(ServiceEnvironment(c.withUnitsSettings));
        monitor.start(BuiltChecker, {"--headless", "--dir", work.path()});
        ASSERT_TRUE(monitor.waitForStarted(5000));
        const QDir logs(QDir(work.path()).filePath("Adatok"));
        // The day's file, beside the measurement database.
        const QStringList dayFiles{QStringLiteral("*txt")};
        const bool made = QTest::qWaitFor([&] { return !logs.entryList(dayFiles, QDir::Files).isEmpty(); }, 10000);
        ::kill(pid_t(monitor.processId()), SIGTERM);
        ASSERT_TRUE(monitor.waitForFinished(5000));
        ASSERT_TRUE(made) << monitor.readAllStandardError().toStdString();
        const QDate after = QDate::currentDate();
        const QStringList files = logs.entryList(dayFiles, QDir::Files);
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0] == c.dayFile(before) || files[0] == c.dayFile(after))
            << files[0].toStdString() << " is not " << c.dayFile(before).toStdString();
    }
}
