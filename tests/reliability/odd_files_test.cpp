// The real program, headless, meeting things that are not plain files where
// its files belong, a file size limit and a folder named in another
// encoding: it ends with its message or goes on, but never hangs, never dies
// by a signal and never changes a record already written.
#include "tests/cli/checker_process.h"
#include "tests/support/scripted_agent.h"
#include "tests/support/sanitizers.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray ResultNotReachable = "Az eredmeny f\xC3\xA1jl nem \xC3\xA9rhet\xC5\x91 el! K\xC3\xA9rem ellen\xC5\x91rizze, "
                                "hogy a f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen!";

QByteArray CannotLoad(const char* file)
{
    const QByteArray article = QByteArray(file) == "ip.ini" ? "Az " : "A ";
    return article + file + " f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem ellen\xC5\x91rizze, hogy a "
                            "f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen!";
}

// Opens and closes the pipe for reading over and over, as a reader that
// comes and goes does, until destroyed.
class ComingAndGoingReader {
public:
    explicit ComingAndGoingReader(const QByteArray& path)
        : thread_([this, path] {
              while (!stop_) {
                  const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0)
                      ::close(fd);
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    ~ComingAndGoingReader()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What takes a file's place. Each is made at `temporary` and then moved
// over the file in one step where that can be done, so the program never
// sees the name missing.
struct OddThing {
    const char* name;
    std::function<bool(const QByteArray& temporary)> make;   // empty: a folder, made in place
    bool readerComesAndGoes = false;
};

const std::vector<OddThing>& OddThings()
{
    static const std::vector<OddThing> things = {
        {"a pipe with no reader", [](const QByteArray& at) { return ::mkfifo(at.constData(), 0666) == 0; }},
        {"a pipe whose reader comes and goes", [](const QByteArray& at) { return ::mkfifo(at.constData(), 0666) == 0; },
         true},
        {"a folder", nullptr},
        {"a link to /dev/null", [](const QByteArray& at) { return ::symlink("/dev/null", at.constData()) == 0; }},
        {"a link to /dev/full", [](const QByteArray& at) { return ::symlink("/dev/full", at.constData()) == 0; }},
    };
    return things;
}

// Puts the odd thing where path is; a file there is replaced.
bool PutInPlace(const OddThing& thing, const QString& path)
{
    const QByteArray target = QFile::encodeName(path);
    if (!thing.make) {
        ::unlink(target.constData());
        return ::mkdir(target.constData(), 0777) == 0;
    }
    const QByteArray temporary = target + ".odd";
    return thing.make(temporary) && ::rename(temporary.constData(), target.constData()) == 0;
}

// The one file in the working folder's Adatok.
QString TodaysFile(const QString& folder)
{
    const QDir logs(QDir(folder).filePath("Adatok"));
    const QStringList files = logs.entryList({QStringLiteral("*txt")}, QDir::Files | QDir::System);
    return files.size() == 1 ? logs.filePath(files.first()) : QString();
}

// Every line of a log file is whole: the header and the empty line, then
// records with `values` values each. Returns the number of records.
int WholeRecords(const QByteArray& log, int values)
{
    EXPECT_TRUE(log.endsWith("\r\n")) << "the last line is whole";
    QList<QByteArray> lines = log.split('\n');
    lines.removeLast();
    EXPECT_GE(lines.size(), 2);
    if (lines.size() < 2)
        return 0;
    EXPECT_TRUE(lines[0].startsWith("Datum;Ido;"));
    EXPECT_EQ(lines[1], "\r");
    for (qsizetype i = 2; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].endsWith('\r')) << lines[i].toStdString();
        EXPECT_EQ(lines[i].split(';').size(), 2 + values) << lines[i].toStdString();
    }
    return int(lines.size() - 2);
}

// The headless program polling one six-sensor thermometer every second.
struct PollingProgram {
    PollingProgram()
    {
        EXPECT_TRUE(dir.isValid());
        PrepareWorkingFolder(dir.path(), agent.port(), {"public"}, 1);
    }

    // childSetup runs in the child between fork and exec.
    bool start(std::function<void()> childSetup = {})
    {
        process.setProcessEnvironment(NoDisplayEnvironment());
        if (childSetup)
            process.setChildProcessModifier(childSetup);
        process.start(BuiltChecker, {"--headless", "--dir", dir.path()});
        return process.waitForStarted(5000);
    }

    // Waits for the day's file to hold `records` records; false when the
    // program ended first or they did not come.
    bool waitForRecords(int records) { return WaitForLogLines(dir.path(), 2 + records, process); }

    // Waits for the program to end by itself; false when it had to be killed.
    bool endsWithin(int ms)
    {
        const bool ended = process.waitForFinished(ms);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        err = process.readAllStandardError();
        return ended;
    }

    ~PollingProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    static constexpr int Values = 6;
    ScriptedAgent agent{NewThermometer(Values, "Hat")};
    QTemporaryDir dir;
    QProcess process;
    QByteArray err;
};

} // namespace

TEST(OddFiles, AConfigurationFileThatIsNoRegularFileIsRefusedAtOnceWithItsMessage)
{
    for (const char* file : {"ip.ini", "caption.ini", "config.ini"}) {
        for (const OddThing& thing : OddThings()) {
            SCOPED_TRACE(std::string(file) + " as " + thing.name);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            PrepareWorkingFolder(dir.path(), 9, {"public"}, 3600);
            const QString earlier = QDir(dir.path()).filePath("Adatok/2020. 01. 01.txt");
            const QByteArray earlierRecords = "Datum;Ido\r\n\r\n2020. 01. 01.;1:00:00;20,1;20,2\r\n";
            WriteFile(earlier, earlierRecords);
            ASSERT_TRUE(PutInPlace(thing, QDir(dir.path()).filePath(file)));
            std::optional<ComingAndGoingReader> reader;
            if (thing.readerComesAndGoes)
                reader.emplace(QFile::encodeName(QDir(dir.path()).filePath(file)));

            const Finished run = RunToEnd(BuiltChecker, {"--headless", "--dir", dir.path()}, NoDisplayEnvironment(),
                                          10000);
            ASSERT_TRUE(run.ended) << "the program hung";
            EXPECT_EQ(run.how, QProcess::NormalExit) << "ended by a signal";
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(FirstLine(run.err), CannotLoad(file));
            EXPECT_EQ(ReadFile(earlier), earlierRecords);
        }
    }
}

TEST(OddFiles, HugeOrEndlessDeviceListsCostNeitherTimeNorMemory)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        QByteArray firstMessage;   // ip.ini is refused, or loaded and the bad config.ini is the first message
    };
    constexpr off_t TwoGiB = off_t(2) << 30;
    const Case cases[] = {
        {"a link to /dev/zero", [](const QString& path) {
             ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path).constData()), 0);
         }, CannotLoad("ip.ini")},
        {"a device, then a 2 GiB hole", [=](const QString& path) {
             WriteFile(path, "127.0.0.1;public;9\r\n");
             ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), TwoGiB), 0);
         }, "A config.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem ellen\xC5\x91rizze, hogy a f\xC3\xA1jl "
            "el\xC3\xA9rhet\xC5\x91 legyen \xC3\xA9s a f\xC3\xA1jl ne tartalmazzon felesleges \xC3\xBCres sorokat!"},
        {"2 GiB of hole only", [=](const QString& path) {
             WriteFile(path, "");
             ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), TwoGiB), 0);
         }, "A config.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem ellen\xC5\x91rizze, hogy a f\xC3\xA1jl "
            "el\xC3\xA9rhet\xC5\x91 legyen \xC3\xA9s a f\xC3\xA1jl ne tartalmazzon felesleges \xC3\xBCres sorokat!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        PrepareWorkingFolder(dir.path(), 9, {}, 3600);
        // A poll period that is no number ends the program once ip.ini has
        // been read, whatever it held.
        WriteFile(QDir(dir.path()).filePath("config.ini"), "soha\r\n");
        QFile::remove(QDir(dir.path()).filePath("ip.ini"));
        c.make(QDir(dir.path()).filePath("ip.ini"));

        QProcess process;
        process.setProcessEnvironment(NoDisplayEnvironment());
        // Far less room for data than the file's size: reading it whole
        // would end the program with an allocation failure. (The sanitizers'
        // shadow memory needs room of its own, so they run without it.)
        if constexpr (ResidentSizeIsMeaningful) {
            process.setChildProcessModifier([] {
                const rlimit limit{rlim_t(512) << 20, rlim_t(512) << 20};
                ::setrlimit(RLIMIT_DATA, &limit);
            });
        }
        process.start(BuiltChecker, {"--headless", "--dir", dir.path()});
        ASSERT_TRUE(process.waitForStarted(5000));
        const bool ended = process.waitForFinished(10000);
        if (!ended)
            process.kill(), process.waitForFinished(5000);
        ASSERT_TRUE(ended) << "the program hung";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(FirstLine(process.readAllStandardError()), c.firstMessage);
    }
}

TEST(OddFiles, TodaysLogReplacedByNoRegularFileEndsTheProgramWithItsMessages)
{
    for (const OddThing& thing : OddThings()) {
        SCOPED_TRACE(thing.name);
        PollingProgram p;
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.waitForRecords(1));
        const QString today = TodaysFile(p.dir.path());
        ASSERT_FALSE(today.isEmpty());
        // The records so far stay reachable under a second name.
        const QString kept = QDir(p.dir.path()).filePath("kept.txt");
        ASSERT_EQ(::link(QFile::encodeName(today).constData(), QFile::encodeName(kept).constData()), 0);
        ASSERT_TRUE(PutInPlace(thing, today));
        const QByteArray before = ReadFile(kept);
        std::optional<ComingAndGoingReader> reader;
        if (thing.readerComesAndGoes)
            reader.emplace(QFile::encodeName(today));

        ASSERT_TRUE(p.endsWithin(10000)) << "the program hung";
        EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
        EXPECT_EQ(p.process.exitCode(), 1);
        EXPECT_TRUE(p.err.contains("EInOutError error raised, with message : File access denied")) << p.err.toStdString();
        EXPECT_TRUE(p.err.contains(ResultNotReachable)) << p.err.toStdString();
        EXPECT_EQ(ReadFile(kept), before);
        EXPECT_GE(WholeRecords(ReadFile(kept), PollingProgram::Values), 1);
    }
}

// The limit is set on the running program (prlimit) once it has written a
// record, or before it starts; SIGXFSZ has its default action in the child,
// as under a service manager, so only the program's own handling keeps it
// alive.
TEST(OddFiles, TheFileSizeLimitEndsTheProgramWithAMessageAndKeepsEveryRecordWhole)
{
    struct Case {
        const char* name;
        bool atStart;      // the day's file already at the limit when the program starts
        int roomFactor;    // while running: the room left, in records: 1 exactly one, 0 none
        int roomExtra;     // bytes on top of that
        int recordsAdded;  // whole records the program still writes
    };
    const Case cases[] = {
        {"a record ends exactly at the limit", false, 1, 0, 1},
        {"the limit falls inside a record", false, 0, 5, 0},
        {"the file is at the limit before a record", false, 0, 0, 0},
        {"the file is at the limit when the program starts", true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollingProgram p;
        rlim_t startLimit = RLIM_INFINITY;
        if (c.atStart) {
            // A day's file of yesterday's program: written by an earlier run.
            PollingProgram first;
            ASSERT_TRUE(first.start());
            ASSERT_TRUE(first.waitForRecords(1));
            first.process.terminate();
            ASSERT_TRUE(first.endsWithin(10000));
            const QString today = TodaysFile(first.dir.path());
            const QString copy = QDir(p.dir.path()).filePath("Adatok/" + QFileInfo(today).fileName());
            ASSERT_TRUE(QFile::copy(today, copy));
            startLimit = rlim_t(QFileInfo(copy).size());
        }
        ASSERT_TRUE(p.start([startLimit] {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{startLimit, startLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }));
        if (!c.atStart) {
            ASSERT_TRUE(p.waitForRecords(1));
            // Set again should a record have come in between, so the room
            // is counted from the file as the limit finds it.
            for (QByteArray log = ReadFile(TodaysFile(p.dir.path())), seen;; log = seen) {
                const QList<QByteArray> lines = log.split('\n');
                const qint64 recordBytes = lines[lines.size() - 2].size() + 1;   // the last record and its LF
                const rlimit limit{rlim_t(log.size() + c.roomFactor * recordBytes + c.roomExtra), RLIM_INFINITY};
                ASSERT_EQ(::prlimit(pid_t(p.process.processId()), RLIMIT_FSIZE, &limit, nullptr), 0) << errno;
                seen = ReadFile(TodaysFile(p.dir.path()));
                if (seen == log)
                    break;
            }
        }
        const int recordsBefore = WholeRecords(ReadFile(TodaysFile(p.dir.path())), PollingProgram::Values);

        ASSERT_TRUE(p.endsWithin(15000)) << "the program did not stop";
        EXPECT_EQ(p.process.exitStatus(), QProcess::NormalExit) << "ended by a signal";
        EXPECT_EQ(p.process.exitCode(), 1);
        EXPECT_TRUE(p.err.contains("EInOutError error raised, with message : Disk full")) << p.err.toStdString();
        EXPECT_TRUE(p.err.contains(ResultNotReachable)) << p.err.toStdString();
        EXPECT_EQ(WholeRecords(ReadFile(TodaysFile(p.dir.path())), PollingProgram::Values),
                  recordsBefore + c.recordsAdded);
    }
}

namespace {

// The program run with raw bytes for its folder and arguments, which
// QProcess would take as text. Started in `folder`; ends within the time
// or is killed.
struct RawRun {
    bool ended = false;
    int waitStatus = 0;
    QByteArray err;
};

// Starts the program; returns its id and the read end of its standard error.
pid_t StartRaw(const QByteArray& folder, const std::vector<QByteArray>& arguments, int& errRead)
{
    const QByteArray program = QFile::encodeName(BuiltChecker);
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ends[1], STDERR_FILENO);
        if (::chdir(folder.constData()) != 0)
            ::_exit(126);
        ::execv(program.constData(), argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    errRead = ends[0];
    return pid;
}

// Whether the child has ended, leaving it to be waited for.
bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

RawRun WaitRaw(pid_t pid, int errRead, int ms)
{
    RawRun run;
    run.ended = QTest::qWaitFor([&] { return ::waitpid(pid, &run.waitStatus, WNOHANG) == pid; }, ms);
    if (!run.ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &run.waitStatus, 0);
    }
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(errRead, buffer, sizeof buffer)) > 0)
        run.err.append(buffer, got);
    ::close(errRead);
    return run;
}

// The bytes of the one file in a folder named in bytes; empty without one.
QByteArray OnlyFileIn(const QByteArray& folder)
{
    QByteArray contents;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            // The measurement database lies beside the day file.
            if (entry->d_name[0] == '.' || QByteArray(entry->d_name).startsWith("meresek.sqlite"))
                continue;
            const int fd = ::open((folder + '/' + entry->d_name).constData(), O_RDONLY | O_CLOEXEC);
            char buffer[4096];
            ssize_t got;
            while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
                contents.append(buffer, got);
            if (fd >= 0)
                ::close(fd);
        }
        ::closedir(dir);
    }
    return contents;
}

} // namespace

// "Mérés" in ISO-8859-2, as a folder copied from a Windows share is named:
// bytes that are no UTF-8.
TEST(OddFiles, AWorkingFolderNamedInAnotherEncodingIsFoundAndLoggedInto)
{
    const QByteArray name = "M\xE9r\xE9s";
    struct Case {
        const char* how;
        bool startInParent;                  // else started in the folder itself
        std::vector<QByteArray> arguments;   // "@" stands for the folder's full path
    };
    const Case cases[] = {
        {"started in the folder", false, {"--headless"}},
        {"--dir relative", true, {"--headless", "--dir", name}},
        {"--dir absolute", true, {"--headless", "--dir=@"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ScriptedAgent agent(NewThermometer(2, "Ketto"));
        QTemporaryDir parent;
        ASSERT_TRUE(parent.isValid());
        const QByteArray parentBytes = QFile::encodeName(parent.path());
        const QByteArray folder = parentBytes + '/' + name;
        // The files are made under a plain name, then the folder is renamed.
        const QString plain = parent.filePath("plain");
        PrepareWorkingFolder(plain, agent.port(), {"public"}, 1);
        ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), folder.constData()), 0);
        std::vector<QByteArray> arguments;
        for (const QByteArray& argument : c.arguments)
            arguments.push_back(QByteArray(argument).replace("@", folder));

        int errRead = -1;
        const pid_t pid = StartRaw(c.startInParent ? parentBytes : folder, arguments, errRead);
        ASSERT_GT(pid, 0);
        // The header, the empty line and a record in the folder's Adatok.
        EXPECT_TRUE(QTest::qWaitFor([&] { return OnlyFileIn(folder + "/Adatok").count("\r\n") >= 3 || HasEnded(pid); }, 20000));
        ::kill(pid, SIGTERM);
        const RawRun run = WaitRaw(pid, errRead, 10000);
        ASSERT_TRUE(run.ended);
        EXPECT_TRUE(WIFEXITED(run.waitStatus));
        EXPECT_EQ(WEXITSTATUS(run.waitStatus), 0) << run.err.toStdString();
        EXPECT_EQ(WholeRecords(OnlyFileIn(folder + "/Adatok"), 2), 1) << run.err.toStdString();
        // QTemporaryDir takes the name for text and cannot remove it.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(folder.toStdString()), ignored);
    }
}

// A folder that is not there is named in the message as the program shows
// other texts: bytes that are no UTF-8 read as Windows-1250.
TEST(OddFiles, AMissingFolderInAnotherEncodingIsNamedReadably)
{
    QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QByteArray parentBytes = QFile::encodeName(parent.path());
    int errRead = -1;
    const pid_t pid = StartRaw(parentBytes, {"--headless", "--dir", "Nincs-M\xE9r\xE9s"}, errRead);
    ASSERT_GT(pid, 0);
    const RawRun run = WaitRaw(pid, errRead, 10000);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(WIFEXITED(run.waitStatus));
    EXPECT_EQ(WEXITSTATUS(run.waitStatus), 1);
    EXPECT_EQ(FirstLine(run.err),
              "dravon5-checker: The working folder '" + parentBytes + "/Nincs-M\xC3\xA9r\xC3\xA9s' does not exist.");
}
