// Every message of the real program says where the fault is and what to do:
// under its fixed line on standard error come the detail's lines, indented
// by two blanks, naming the file's full path and line, the device's line
// and host, the log file's path or the metrics address.
#include "tests/cli/checker_process.h"

#include "tests/support/snmp_sim.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QLocale>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace {

const QByteArray IpBadLine = "Az ip.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem ellen\xC5\x91rizze, "
                             "hogy a f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen \xC3\xA9s a f\xC3\xA1jl ne "
                             "tartalmazzon felesleges \xC3\xBCres sorokat!";
const QByteArray IpUnreadable = "Az ip.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem ellen\xC5\x91rizze, "
                                "hogy a f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen!";
const QByteArray ConfigBadLine = "A config.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem "
                                 "ellen\xC5\x91rizze, hogy a f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen \xC3\xA9s a "
                                 "f\xC3\xA1jl ne tartalmazzon felesleges \xC3\xBCres sorokat!";
const QByteArray CaptionBadLine = "A caption.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem "
                                  "ellen\xC5\x91rizze, hogy a f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen \xC3\xA9s a "
                                  "f\xC3\xA1jl ne tartalmazzon felesleges \xC3\xBCres sorokat!";

// A message as the program writes it: its line, then the detail's lines.
struct Told {
    QByteArray message;
    QList<QByteArray> detail;   // without their indent
};

// The messages in standard error: a line that is not indented starts one,
// the indented lines after it are its detail.
QList<Told> ToldMessages(const QByteArray& err)
{
    QList<Told> told;
    QList<QByteArray> lines = err.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QByteArray& line : lines) {
        if (line.startsWith("  ") && !told.isEmpty())
            told.last().detail << line.mid(2);
        else
            told << Told{line, {}};
    }
    return told;
}

std::string Shown(const QByteArray& err)
{
    return err.toStdString();
}

// The first message's detail must be exactly `where`, then a "Teendő: "
// line that says what to do.
void ExpectDetail(const Told& told, const QByteArray& where)
{
    ASSERT_EQ(told.detail.size(), 2) << told.message.toStdString();
    EXPECT_EQ(told.detail[0], where);
    EXPECT_TRUE(told.detail[1].startsWith("Teend\xC5\x91: ")) << told.detail[1].toStdString();
    EXPECT_GT(told.detail[1].size(), 30) << told.detail[1].toStdString();
}

struct StartFault {
    const char* name;
    const char* file;
    QByteArray contents;   // null: the file is removed
    QByteArray message;
    QByteArray where;      // after the working folder's path
};

} // namespace

// A configuration that cannot be taken: its fixed message, the file's full
// path, the line's number in the file and what is wrong there.
TEST(MessageDetail, AConfigurationFaultNamesTheFileTheLineAndTheCause)
{
    const StartFault cases[] = {
        {"host:port;community", "ip.ini", "127.0.0.1;public;161\r\n192.168.1.20:161;public\r\n", IpBadLine,
         "/ip.ini, 2. sor: a port kett\xC5\x91sponttal a g\xC3\xA9p ut\xC3\xA1n \xC3\xA1ll (\"192.168.1.20:161\"), "
         "nem a harmadik mez\xC5\x91" "ben."},
        {"commas", "ip.ini", "192.168.1.20,public,161\r\n", IpBadLine,
         "/ip.ini, 1. sor: a mez\xC5\x91ket vessz\xC5\x91 v\xC3\xA1lasztja el, pontosvessz\xC5\x91 helyett."},
        {"a missing port", "ip.ini", "127.0.0.1;public;161\r\n127.0.0.1;public;161\r\n127.0.0.1;public\r\n",
         IpBadLine, "/ip.ini, 3. sor: hi\xC3\xA1nyzik a port (a harmadik mez\xC5\x91)."},
        {"one empty line at the end", "ip.ini", "127.0.0.1;public;161\r\n127.0.0.1;public;161\r\n\r\n", IpBadLine,
         "/ip.ini, 3. sor: \xC3\xBCres sor a f\xC3\xA1jl v\xC3\xA9g\xC3\xA9n."},
        {"an empty line inside", "ip.ini", "127.0.0.1;public;161\r\n\r\n127.0.0.1;public;161\r\n", IpBadLine,
         "/ip.ini, 2. sor: \xC3\xBCres sor."},
        {"no ip.ini", "ip.ini", QByteArray(), IpUnreadable, "/ip.ini: a f\xC3\xA1jl nem l\xC3\xA9tezik."},
        {"a unit in config.ini", "config.ini", "1 perc\r\n", ConfigBadLine,
         "/config.ini, 1. sor: a lek\xC3\xA9rdez\xC3\xA9si id\xC5\x91 (\"1 perc\") nem eg\xC3\xA9sz sz\xC3\xA1m."},
        // Sorted, "30" comes before " x"; the fault is still told by its
        // own line, the second.
        {"config.ini's bad line told by its place in the file", "config.ini", "30\r\nx\r\n", ConfigBadLine,
         "/config.ini, 2. sor: a lek\xC3\xA9rdez\xC3\xA9si id\xC5\x91 (\"x\") nem eg\xC3\xA9sz sz\xC3\xA1m."},
        {"caption.ini's short line sorted second", "caption.ini",
         "B;1;2;3;4;5;6;7;8;9;10;11;12\r\nA;1;2;3;4;5;6;7;8;9;10;11;12;13\r\n", CaptionBadLine,
         "/caption.ini, 1. sor: a sorban 13 oszlopfejl\xC3\xA9" "c van, 14 kell."},
    };
    for (const StartFault& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        PrepareWorkingFolder(work.path(), 161, {"public"});
        const QString file = QDir(work.path()).filePath(QString::fromLatin1(c.file));
        if (c.contents.isNull())
            ASSERT_TRUE(QFile::remove(file));
        else
            WriteFile(file, c.contents);

        const Finished run = RunToEnd(BuiltChecker, {"--headless", "--dir", work.path()}, NoDisplayEnvironment(),
                                      10000);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 1);
        const QList<Told> told = ToldMessages(run.err);
        ASSERT_EQ(told.size(), 1) << Shown(run.err);
        EXPECT_EQ(told[0].message, c.message);
        ExpectDetail(told[0], work.path().toUtf8() + c.where);
    }
}

namespace {

struct DeviceFault {
    const char* name;
    QByteArray devices;    // ip.ini
    QByteArray message;
    QByteArray where;      // after the working folder's path
};

// Runs the headless monitor until the detail of a device's error has come
// (or 15 seconds are up), then ends it; its standard error.
QByteArray ErrorsOfARun(const QString& folder, const QByteArray& awaited)
{
    QProcess monitor;
    monitor.setProcessEnvironment(NoDisplayEnvironment());
    monitor.start(BuiltChecker, {"--headless", "--dir", folder});
    if (!monitor.waitForStarted(5000))
        return {};
    QByteArray err;
    const QDeadlineTimer deadline(15000);
    while (!err.contains(awaited) && !deadline.hasExpired() && monitor.state() == QProcess::Running) {
        monitor.waitForReadyRead(100);
        err += monitor.readAllStandardError();
    }
    EXPECT_EQ(monitor.state(), QProcess::Running) << "a device's error ended the monitor";
    ::kill(pid_t(monitor.processId()), SIGTERM);
    monitor.waitForFinished(5000);
    return err + monitor.readAllStandardError();
}

} // namespace

// A device's error: its fixed text, then the device's line in ip.ini by the
// file's full path, its host, what is wrong and what to do. The devices go
// on being polled. No name server is asked: an address made of digits and
// dots that is no address is refused as it stands.
TEST(MessageDetail, ADeviceErrorNamesTheDeviceLineAndHost)
{
    const DeviceFault cases[] = {
        {"a port that is no number", "127.0.0.1;public;161\r\n127.0.0.1;public;2693x\r\n",
         "'2693x' is not a valid integer value.",
         "/ip.ini, 2. sor (127.0.0.1): a port (\"2693x\") nem sz\xC3\xA1m."},
        {"a dotted address past 255", "127.0.0.300;public;161\r\n", "Socket Error # 11001 Host not found.",
         "/ip.ini, 1. sor (127.0.0.300): a c\xC3\xADm (\"127.0.0.300\") nem \xC3\xA9rv\xC3\xA9nyes IPv4-c\xC3\xADm: "
         "n\xC3\xA9gy, 0 \xC3\xA9s 255 k\xC3\xB6z\xC3\xB6tti sz\xC3\xA1m kell, ponttal elv\xC3\xA1lasztva."},
        {"a port out of range", "127.0.0.1;public;70000\r\n", "Socket Error # 22 Invalid argument",
         "/ip.ini, 1. sor (127.0.0.1): a port (70000) nincs 1 \xC3\xA9s 65535 k\xC3\xB6z\xC3\xB6tt."},
    };
    for (const DeviceFault& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        PrepareWorkingFolder(work.path(), 161, {"public"});
        WriteFile(QDir(work.path()).filePath("ip.ini"), c.devices);
        const QByteArray where = work.path().toUtf8() + c.where;
        const QByteArray err = ErrorsOfARun(work.path(), where);
        // Told with the device's state: its line, its host, then the
        // message as it stands.
        const QList<Told> told = ToldMessages(err);
        const auto error = std::find_if(told.begin(), told.end(), [&c](const Told& t) {
            return t.message.contains(": hiba: " + c.message);
        });
        ASSERT_NE(error, told.end()) << Shown(err);
        ExpectDetail(*error, where);
    }
}

// A log folder the program may not write in: the two fixed messages, and
// the day's file by its full path with what to do.
TEST(MessageDetail, ALogFileThatCannotBeWrittenIsNamedByItsPath)
{
    SnmpSim sim;
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    PrepareWorkingFolder(work.path(), sim.port(), {"d4-new"});
    const QString logs = QDir(work.path()).filePath("Adatok");
    // Readable by all, writable by nobody but root: the program runs as
    // another user where the test runs as root, since root writes anyway.
    ASSERT_TRUE(QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                       QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                       QFile::ExeGroup));
    ASSERT_TRUE(QFile::setPermissions(logs, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther |
                                                QFile::ReadGroup | QFile::ExeGroup));
    QString program = BuiltChecker;
    QStringList arguments = {"--headless", "--dir", work.path()};
    if (::geteuid() == 0) {
        arguments = QStringList{"--reuid", "65534", "--regid", "65534", "--clear-groups", "--", BuiltChecker} +
                    arguments;
        program = QStringLiteral("setpriv");
    }
    QProcessEnvironment environment = NoDisplayEnvironment();
    environment.insert("LANG", "hu_HU.UTF-8");
    environment.remove("LC_ALL");
    const Finished run = RunToEnd(program, arguments, environment, 20000);
    if (run.err.contains("setpriv:"))
        GTEST_SKIP() << "the program cannot be run as user 65534: " << Shown(run.err);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 1);
    // The line that tells the start comes before them.
    QList<Told> told = ToldMessages(run.err);
    told.removeIf([](const Told& t) { return t.message.startsWith("A Dravon5 checker elindult."); });
    ASSERT_EQ(told.size(), 2) << Shown(run.err);
    EXPECT_EQ(told[0].message, "EInOutError error raised, with message : File access denied");
    const QString day = QLocale(QLocale::Hungarian, QLocale::Hungary).toString(QDate::currentDate(),
                                                                                 QLocale::ShortFormat);
    const QByteArray path = QDir(logs).filePath(day + "txt").toUtf8();
    ASSERT_EQ(told[0].detail.size(), 2) << Shown(run.err);
    EXPECT_TRUE(told[0].detail[0].startsWith(path + ": a f\xC3\xA1jl nem \xC3\xADrhat\xC3\xB3"))
        << told[0].detail[0].toStdString() << "\nexpected the path " << path.toStdString();
    EXPECT_TRUE(told[0].detail[1].startsWith("Teend\xC5\x91: ")) << Shown(run.err);
    EXPECT_EQ(told[1].message, "Az eredmeny f\xC3\xA1jl nem \xC3\xA9rhet\xC5\x91 el! K\xC3\xA9rem "
                               "ellen\xC5\x91rizze, hogy a f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen!");
}

// --metrics on a port another program listens on: the message, then the
// address and what to do.
TEST(MessageDetail, ATakenMetricsPortIsNamedWithItsAddress)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    PrepareWorkingFolder(work.path(), 161, {"public"});
    const QString address = QStringLiteral(":%1").arg(taken.serverPort());
    for (const bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "window");
        QStringList arguments = {"--dir", work.path(), "--metrics", address};
        QProcessEnvironment environment = NoDisplayEnvironment();
        if (headless)
            arguments << "--headless";
        else
            environment.insert("QT_QPA_PLATFORM", "offscreen");
        const Finished run = RunToEnd(BuiltChecker, arguments, environment, 15000);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 1);
        const QList<Told> told = ToldMessages(run.err);
        ASSERT_FALSE(told.isEmpty()) << Shown(run.err);
        const Told& metrics = told.last();
        EXPECT_TRUE(metrics.message.startsWith("A --metrics kiszolg\xC3\xA1l\xC3\xB3 nem ind\xC3\xADthat\xC3\xB3: "))
            << Shown(run.err);
        ExpectDetail(metrics, QByteArray("127.0.0.1:") + QByteArray::number(taken.serverPort()) +
                                  ": a c\xC3\xADmen m\xC3\xA1r figyel egy m\xC3\xA1sik program.");
    }
}
