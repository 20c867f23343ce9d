// What a service's log learns of its devices: the real program without a
// window, against scripted thermometers that answer, fall silent, come back,
// and a device that answers but is no thermometer. Each change is one line,
// told once; with standard error going to the journal each line carries its
// priority.
#include "app/service/status_lines.h"
#include "tests/cli/checker_process.h"
#include "tests/support/scripted_agent.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <csignal>
#include <functional>

namespace {

ScriptedAgent::Values Router()
{
    // Only the system values are served: enough to be reached and named, but no sensor to read.
    // The program is expected to report such a device as answering without being a thermometer.
    return {{SysNameOid, OctetString("router")},
            {SysDescrOid, OctetString("Linux router 6.1")},
            {SysObjectIdOid, ObjectId("1.3.6.1.4.1.8072.3.2.10")}};
}

QByteArray DeviceLine(const ScriptedAgent& agent)
{
    return "127.0.0.1;public;" + QByteArray::number(agent.port()) + "\r\n";
}

void PrepareFolder(const QString& folder, const QByteArray& devices)
{
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Adatok")));
    WriteFile(QDir(folder).filePath("ip.ini"), devices);
    WriteFile(QDir(folder).filePath("caption.ini"), "a;b;c;d;e;f;g;h;i;j;k;l;m;n\r\n");
    // A poll every second, so that a change in a device is noticed soon.
    WriteFile(QDir(folder).filePath("config.ini"), "1\r\n");
}

// The lines of standard error so far, as text.
QStringList Lines(const QByteArray& err)
{
    QStringList lines = QString::fromLocal8Bit(err).split(QLatin1Char('\n'));
    // Text that ends with a line feed splits into one empty piece too many: "a\nb\n" gives "a",
    // "b" and "". Dropping it makes the size the number of lines, 0 for no output. A last line
    // still being written stays in the list, cut as it is.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Reads the program's standard error until `done` holds for it or the time
// runs out.
bool WaitForError(QProcess& process, QByteArray& err, const std::function<bool(const QStringList&)>& done,
                  int ms = 30000)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // The bytes are gathered in the caller's buffer and decoded afresh each time, so a line or
        // an accented letter cut in two by one read is whole after the next. On failure the caller
        // still has everything read, for its message.
        err += process.readAllStandardError();
        if (done(Lines(err)))
            return true;
        // Looked at only after reading and testing, so the last words of a program that has just
        // ended are still judged before the wait is given up.
        if (process.state() == QProcess::NotRunning)
            return false;
        // This also lets QProcess take in the pipes without an event loop. Standard output is the
        // current read channel, so text on standard error need not end the wait early; 50 ms
        // bounds how late it is seen.
        process.waitForReadyRead(50);
    }
    return false;
}

int CountStarting(const QStringList& lines, const QString& start)
{
    int count = 0;
    for (const QString& line : lines)
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

void EndWithSigterm(QProcess& process)
{
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(5000));
    // Status 0 shows that the program handles the signal and ends by itself.
    EXPECT_EQ(process.exitCode(), 0);
}

} // namespace

TEST(HeadlessStatus, EachDeviceIsToldWhenItGoesAndComesBackAndNothingRepeats)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ScriptedAgent steady{NewThermometer(4, "Szerverterem-1")};
    ScriptedAgent flaky{NewThermometer(2, "Raktar")};
    ScriptedAgent router{Router()};
    PrepareFolder(work.path(), DeviceLine(steady) + DeviceLine(flaky) + DeviceLine(router));

    QProcess program;
    QProcessEnvironment environment = NoDisplayEnvironment();
    // A value inherited from the environment the tests run in must not decide how the compared
    // lines begin.
    environment.remove(QStringLiteral("JOURNAL_STREAM"));
    program.setProcessEnvironment(environment);
    program.start(BuiltChecker, {"--headless", "--dir", work.path()});
    ASSERT_TRUE(program.waitForStarted(5000));

    const QString first = QStringLiteral("ip.ini 1. sor, 127.0.0.1: ");
    const QString second = QStringLiteral("ip.ini 2. sor, 127.0.0.1: ");
    const QString third = QStringLiteral("ip.ini 3. sor, 127.0.0.1: ");
    QByteArray err;
    // The first poll: every device as it was found.
    ASSERT_TRUE(WaitForError(program, err, [&](const QStringList& lines) {
        return CountStarting(lines, second) == 1 && CountStarting(lines, third) == 1;
    })) << err.toStdString();
    flaky.setFault(Fault::Silent);
    ASSERT_TRUE(WaitForError(program, err, [&](const QStringList& lines) {
        // The count is over all output so far, not over new lines: flaky has one line from the
        // first poll, a second once it falls silent and a third when it is back.
        return CountStarting(lines, second) == 2;
    })) << err.toStdString();
    flaky.setFault(Fault::None);
    ASSERT_TRUE(WaitForError(program, err, [&](const QStringList& lines) {
        return CountStarting(lines, second) == 3;
    })) << err.toStdString();
    // Three more polls in which nothing changes.
    const qsizetype records = LogBytes(work.path()).count("\r\n");
    // The lines already in the log are counted first, because it has been growing all along: with
    // 20 there, the wait is for 26.
    ASSERT_TRUE(WaitForLogLines(work.path(), int(records) + 6, program)) << err.toStdString();
    EndWithSigterm(program);
    // What came between the last wait and the end is still in the process's buffer; without it a
    // late repeated line would go unnoticed.
    err += program.readAllStandardError();

    const QStringList lines = Lines(err);
    const QString folder = QDir(work.path()).absolutePath();
    // The complete output in order: the start, one line for each of the three devices, then
    // flaky's two changes. Any line repeated during the quiet polls makes the lists differ.
    const QStringList expected{
        QStringLiteral("A Dravon5 checker elindult. Munkakönyvtár: %1; eszközök: 3; lekérdezés 1 másodpercenként; "
                       "metrikák: nincsenek")
            .arg(folder),
        first + QStringLiteral("válaszol (név: „Szerverterem-1”, típus: Dravon5-4)"),
        second + QStringLiteral("válaszol (név: „Raktar”, típus: Dravon5-2)"),
        third + QStringLiteral("válaszol, de nem hőmérő (név: „router”, leírás: „Linux router 6.1”); ellenőrizze, "
                               "hogy az ip.ini sora ennek a hőmérőnek a címét adja-e meg"),
        second + QStringLiteral("nem válaszol többé; ellenőrizze, hogy a készülék be van-e kapcsolva és elérhető-e, "
                                "és hogy az ip.ini sorában a cím, a community és a port helyes-e"),
        second + QStringLiteral("újra válaszol (név: „Raktar”, típus: Dravon5-2)"),
    };
    EXPECT_EQ(lines, expected) << err.toStdString();
}

// systemd gives a service's standard error to the journal and names the
// stream in JOURNAL_STREAM; each line then starts with its priority. The
// same variable naming another file (standard error redirected by hand)
// leaves the lines as they are.
TEST(HeadlessStatus, LinesToTheJournalCarryTheirPriority)
{
    struct JournalCase {
        const char* name;
        bool streamIsStandardError;
        QStringList starts;
    };
    // The prefixes are the syslog levels that systemd reads: 6 information for the start and the
    // thermometer, 4 warning for the device that is no thermometer, 3 error for the one that does
    // not answer.
    const JournalCase cases[] = {
        {"standard error is the journal's stream", true, {"<6>A Dravon5 checker elindult.", "<6>ip.ini 1. sor",
                                                         "<4>ip.ini 2. sor", "<3>ip.ini 3. sor"}},
        {"the journal's stream is another file", false, {"A Dravon5 checker elindult.", "ip.ini 1. sor",
                                                        "ip.ini 2. sor", "ip.ini 3. sor"}},
    };
    for (const JournalCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        ScriptedAgent thermometer{NewThermometer(2, "Elso")};
        ScriptedAgent router{Router()};
        // A refused port: no answer, at once.
        PrepareFolder(work.path(), DeviceLine(thermometer) + DeviceLine(router) + "127.0.0.1;public;1\r\n");
        const QString errPath = work.filePath("stderr");
        const QString otherPath = work.filePath("other");
        // Both files have to exist before the program starts, since JOURNAL_STREAM is made from
        // the device and inode of one of them.
        WriteFile(errPath, {});
        WriteFile(otherPath, {});
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(c.streamIsStandardError ? errPath : otherPath).constData(), &info), 0);

        QProcess program;
        QProcessEnvironment environment = NoDisplayEnvironment();
        // systemd writes the variable as device and inode in decimal with a colon between. The
        // casts give arg() one definite type, whatever dev_t and ino_t are on the platform.
        environment.insert(QStringLiteral("JOURNAL_STREAM"),
                           QStringLiteral("%1:%2").arg(qulonglong(info.st_dev)).arg(qulonglong(info.st_ino)));
        program.setProcessEnvironment(environment);
        // Standard error goes to the file whose inode was taken above, so it is read back from
        // there and not through the process.
        program.setStandardErrorFile(errPath, QIODevice::Append);
        program.start(BuiltChecker, {"--headless", "--dir", work.path()});
        ASSERT_TRUE(program.waitForStarted(5000));
        const QDeadlineTimer deadline(30000);
        // waitForFinished is both the pause between looks and the way out if the program ends
        // early. Four lines are awaited: the start and one per device.
        while (Lines(ReadFile(errPath)).size() < c.starts.size() && !deadline.hasExpired() &&
               !program.waitForFinished(20)) {
        }
        EndWithSigterm(program);
        const QStringList lines = Lines(ReadFile(errPath));
        // Has to hold before the loop, which uses the same index in both lists.
        ASSERT_EQ(lines.size(), c.starts.size()) << ReadFile(errPath).toStdString();
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(c.starts[i])) << lines[i].toStdString();
    }
}

// The start line names the metrics' scheme as they are served; a reload
// says what it took.
TEST(HeadlessStatus, TheStartSaysHttpsWithTlsAndAReloadSaysWhatItTook)
{
    // These cases call StartLine directly, with no program running. An empty address gives
    // "nincsenek", the last member chooses between http and https, and an IPv6 address keeps its
    // brackets in the URL.
    const struct {
        const char* what;
        MonitorStart start;
        const char* metrics;
    } cases[] = {
        {"no metrics", {PathBytes("/srv/homerok"), 3, 60, QString(), false}, "nincsenek"},
        {"plain", {PathBytes("/srv/homerok"), 3, 60, QStringLiteral("127.0.0.1:9464"), false},
         "http://127.0.0.1:9464/metrics"},
        {"TLS", {PathBytes("/srv/homerok"), 3, 60, QStringLiteral("[::1]:9464"), true}, "https://[::1]:9464/metrics"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StartLine(c.start),
                  QStringLiteral("A Dravon5 checker elindult. Munkakönyvtár: /srv/homerok; eszközök: 3; lekérdezés 60 "
                                 "másodpercenként; metrikák: ") + QString::fromUtf8(c.metrics));
    }

    // The real program, told by SIGHUP to read its files again.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ScriptedAgent thermometer{NewThermometer(2, "Raktar")};
    PrepareFolder(work.path(), DeviceLine(thermometer));
    QProcess program;
    QProcessEnvironment environment = NoDisplayEnvironment();
    environment.remove(QStringLiteral("JOURNAL_STREAM"));
    program.setProcessEnvironment(environment);
    program.start(BuiltChecker, {"--headless", "--dir", work.path()});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray err;
    // SIGHUP ends a process that has not arranged to handle it, so the signal is sent only once
    // the first device has been reported and the program is surely up.
    ASSERT_TRUE(WaitForError(program, err, [](const QStringList& lines) {
        return CountStarting(lines, QStringLiteral("ip.ini 1. sor")) == 1;
    })) << err.toStdString();
    WriteFile(QDir(work.path()).filePath("ip.ini"), DeviceLine(thermometer) + DeviceLine(thermometer));
    // The three lines are the "3 határ" of the answer, the one with an empty third field included;
    // the thermometer listed twice in ip.ini counts as 2 devices.
    WriteFile(QDir(work.path()).filePath("riasztas.ini"), "1;1;0;30\r\n1;2;0;30\r\n2;1;;25\r\n");
    ::kill(pid_t(program.processId()), SIGHUP);
    // EXPECT and not ASSERT, so that the program is still told to end when the answer does not
    // come.
    EXPECT_TRUE(WaitForError(program, err, [](const QStringList& lines) {
        return lines.contains(QStringLiteral("Újraolvasva: 2 eszköz, 3 határ"));
    })) << err.toStdString();
    EndWithSigterm(program);
}

// The start line names where the web face serves /metrics: the monitor
// itself serves nothing, the program adds the address it listens on.
TEST(HeadlessStatus, TheStartLineNamesWhereMetricsAreServed)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ScriptedAgent thermometer{NewThermometer(2, "Labor")};
    PrepareFolder(work.path(), DeviceLine(thermometer));
    quint16 port = 0;
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe stops listening at the end of this
        // block, which leaves the port for the program to take.
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    QProcess program;
    QProcessEnvironment environment = NoDisplayEnvironment();
    environment.remove(QStringLiteral("JOURNAL_STREAM"));
    program.setProcessEnvironment(environment);
    program.start(BuiltChecker, {"--headless", "--dir", work.path(), "--metrics",
                                 QStringLiteral("127.0.0.1:%1").arg(port)});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray err;
    const QString start = QStringLiteral("A Dravon5 checker elindult.");
    ASSERT_TRUE(WaitForError(program, err, [&](const QStringList& lines) { return CountStarting(lines, start) == 1; }))
        << err.toStdString();
    EndWithSigterm(program);
    const QStringList lines = Lines(err);
    const QStringList started = lines.filter(start);
    // The filter keeps each line that contains the text, so this also shows that the start is told
    // only once.
    ASSERT_EQ(started.size(), 1) << err.toStdString();
    EXPECT_TRUE(started[0].endsWith(QStringLiteral("; metrikák: http://127.0.0.1:%1/metrics").arg(port)))
        << started[0].toStdString();
}
