// The real program, headless, where someone has put something else in
// place of a file it reads or writes: an optional settings file that is a
// pipe, a lock file that is a folder or a link, a database that is a link
// to another program's file. Nothing holds the start, nothing is written
// through a link, and no second copy runs beside the first.
#include "tests/cli/checker_process.h"
#include "tests/support/scripted_agent.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Bytes(const QString& path)
{
    return QFile::encodeName(path);
}

// Something put where a file belongs; `outside` is a folder of the test's
// own for a link's target.
struct Planted {
    const char* name;
    std::function<bool(const QString& at, const QString& outside)> make;
};

bool MakePipe(const QString& at, const QString&)
{
    return ::mkfifo(Bytes(at).constData(), 0666) == 0;
}

bool MakeFolder(const QString& at, const QString&)
{
    return QDir().mkdir(at);
}

bool LinkToDevZero(const QString& at, const QString&)
{
    return ::symlink("/dev/zero", Bytes(at).constData()) == 0;
}

// A link to a file of someone else's, whose bytes must stay as they are.
bool LinkToAFile(const QString& at, const QString& outside)
{
    QFile target(outside + "/someone-elses");
    if (!target.open(QIODevice::WriteOnly) || target.write("not this program's\n") < 0)
        return false;
    target.close();
    return ::symlink(Bytes(target.fileName()).constData(), Bytes(at).constData()) == 0;
}

// A link to a name where nothing is: whatever follows it makes that file.
bool DanglingLink(const QString& at, const QString& outside)
{
    return ::symlink(Bytes(outside + "/made-through-the-link").constData(), Bytes(at).constData()) == 0;
}

// What lies in the test's own folder afterwards, with the bytes of files.
QMap<QString, QByteArray> Contents(const QString& folder)
{
    QMap<QString, QByteArray> contents;
    for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        contents[name] = ReadFile(QDir(folder).filePath(name));
    return contents;
}

// The headless program polling one two-sensor thermometer every second.
struct Polling {
    Polling()
    {
        EXPECT_TRUE(dir.isValid());
        EXPECT_TRUE(outside.isValid());
        PrepareWorkingFolder(dir.path(), agent.port(), {"public"}, 1);
    }
    ~Polling()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(const QStringList& more = {})
    {
        process.setProcessEnvironment(NoDisplayEnvironment());
        process.start(BuiltChecker, QStringList{"--headless", "--dir", dir.path()} + more);
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    // SIGTERM once `records` records are there; the program must end with 0.
    void pollThenStop(int records)
    {
        ASSERT_TRUE(WaitForLogLines(dir.path(), 2 + records, process)) << process.readAllStandardError().toStdString();
        ::kill(pid_t(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(10000)) << "the program did not end";
        err = process.readAllStandardError();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    }

    ScriptedAgent agent{NewThermometer(2, "Ketto")};
    QTemporaryDir dir;
    QTemporaryDir outside;
    QProcess process;
    QByteArray err;
};

} // namespace

// An optional file read at start that is a pipe (no writer ever comes), a
// folder or an endless device: the start goes on without it, says so, and
// polls.
TEST(PlantedFiles, AnOptionalFileThatIsNoRegularFileHoldsNothingUp)
{
    struct File {
        const char* name;
        QByteArray told;   // the start of the warning line
    };
    const File files[] = {
        {"beallitasok.ini", "A beallitasok.ini f\xC3\xA1jl ("},
        {"riasztas.ini", "A riasztas.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be"},
    };
    const Planted things[] = {{"a pipe", MakePipe}, {"a folder", MakeFolder}, {"a link to /dev/zero", LinkToDevZero}};
    for (const File& file : files) {
        for (const Planted& thing : things) {
            SCOPED_TRACE(std::string(file.name) + " as " + thing.name);
            Polling p;
            ASSERT_TRUE(thing.make(QDir(p.dir.path()).filePath(file.name), p.outside.path()));
            ASSERT_NO_FATAL_FAILURE(p.start());
            ASSERT_NO_FATAL_FAILURE(p.pollThenStop(1));
            EXPECT_TRUE(("\n" + p.err).contains("\n" + file.told)) << p.err.toStdString();
        }
    }
}

TEST(PlantedFiles, AWebConfigurationThatIsAPipeEndsTheStartAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pipe = dir.filePath("web.yml");
    ASSERT_TRUE(MakePipe(pipe, {}));
    const Finished run = RunToEnd(BuiltChecker, {"--headless", "--dir", dir.path(), "--web", ":9", "--web-config", pipe},
                                  NoDisplayEnvironment(), 10000);
    ASSERT_TRUE(run.ended) << "the program hung on the pipe";
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("nem olvashat\xC3\xB3 f\xC3\xA1jl")) << run.err.toStdString();
}

// Anything but a regular file where the lock file belongs: a copy that ran
// without the lock could run beside another, so the program does not run;
// it names the object and what to do, and nothing is made through a link.
TEST(PlantedFiles, ALockPathThatIsNoRegularFileIsRefusedWithItsName)
{
    const Planted things[] = {
        {"a folder", MakeFolder},
        {"a link to a file", LinkToAFile},
        {"a dangling link", DanglingLink},
        {"a pipe", MakePipe},
    };
    for (const Planted& thing : things) {
        SCOPED_TRACE(thing.name);
        QTemporaryDir dir;
        QTemporaryDir outside;
        ASSERT_TRUE(dir.isValid() && outside.isValid());
        PrepareWorkingFolder(dir.path(), 9, {"public"}, 1);
        const QString lock = QDir(dir.path()).filePath(".dravon5-checker.lock");
        ASSERT_TRUE(thing.make(lock, outside.path()));
        const auto outsideBefore = Contents(outside.path());

        const Finished run = RunToEnd(BuiltChecker, {"--headless", "--dir", dir.path()}, NoDisplayEnvironment(), 10000);
        ASSERT_TRUE(run.ended) << "the program ran on";
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.startsWith("A munkak\xC3\xB6nyvt\xC3\xA1r (" + Bytes(dir.path()) +
                                       ") z\xC3\xA1rol\xC3\xB3" "f\xC3\xA1jlja nem haszn\xC3\xA1lhat\xC3\xB3: a " +
                                       Bytes(lock) + " hely\xC3\xA9n "))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("T\xC3\xB6r\xC3\xB6lje vagy nevezze \xC3\xA1t"))
            << run.err.toStdString();
        EXPECT_EQ(LogBytes(dir.path()), QByteArray()) << "it polled";
        EXPECT_EQ(Contents(outside.path()), outsideBefore) << "something was made or changed through the link";
    }
}

// Two copies started together on a folder whose lock path is a link: both
// are turned away, neither runs unlocked beside the other.
TEST(PlantedFiles, NoCopyRunsUnlockedBesideAnother)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    PrepareWorkingFolder(dir.path(), 9, {"public"}, 1);
    ASSERT_TRUE(LinkToAFile(QDir(dir.path()).filePath(".dravon5-checker.lock"), outside.path()));
    QProcess copies[2];
    for (QProcess& copy : copies) {
        copy.setProcessEnvironment(NoDisplayEnvironment());
        copy.start(BuiltChecker, {"--headless", "--dir", dir.path()});
        ASSERT_TRUE(copy.waitForStarted(5000));
    }
    for (QProcess& copy : copies) {
        const bool ended = copy.waitForFinished(10000);
        if (!ended)
            copy.kill(), copy.waitForFinished(5000);
        EXPECT_TRUE(ended) << "a copy ran";
        EXPECT_EQ(copy.exitCode(), 1);
    }
}

// The measurement database, or its journal, as a link or a folder: the
// program says so and runs on without the database, as for one it cannot
// open; the link's target is left as it was and a dangling link's target is
// never made.
TEST(PlantedFiles, ADatabasePathThatIsNoRegularFileIsLeftAloneAndPollingGoesOn)
{
    struct Case {
        const char* name;
        const char* file;
        Planted thing;
    };
    const Case cases[] = {
        {"the database a link to another file", "meresek.sqlite", {"link", LinkToAFile}},
        {"the database a dangling link", "meresek.sqlite", {"dangling", DanglingLink}},
        {"the database a folder", "meresek.sqlite", {"folder", MakeFolder}},
        {"its -wal a link to another file", "meresek.sqlite-wal", {"link", LinkToAFile}},
        {"its -shm a dangling link", "meresek.sqlite-shm", {"dangling", DanglingLink}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Polling p;
        const QString data = QDir(p.dir.path()).filePath("Adatok");
        ASSERT_TRUE(c.thing.make(QDir(data).filePath(c.file), p.outside.path()));
        const auto outsideBefore = Contents(p.outside.path());
        ASSERT_NO_FATAL_FAILURE(p.start());
        ASSERT_NO_FATAL_FAILURE(p.pollThenStop(2));
        EXPECT_TRUE(p.err.contains("Az adatb\xC3\xA1zis nem nyithat\xC3\xB3 meg")) << p.err.toStdString();
        EXPECT_EQ(p.err.count("Az adatb\xC3\xA1zis"), 1) << "told once";
        EXPECT_EQ(Contents(p.outside.path()), outsideBefore);
    }
}
