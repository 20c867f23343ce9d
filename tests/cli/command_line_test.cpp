// The command line, against the built program: what each command line
// prints, where, and the status it ends with.
#include "tests/cli/checker_process.h"

#include "app/service/command_line.h"

#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Runs the built program as a child process with one command line after another and compares its
// exit status and the start of its standard output and standard error with a table of
// expectations. Two tests call ParseCommandLine in this process instead, to look at the resulting
// options directly. Each test that needs a folder makes its own temporary one, and the rows of a
// table share it, so what one row leaves there is seen by the next. Results of a child are read
// after checking that it ended by itself, since a killed run says nothing about its status.
const QByteArray Usage = "Usage: dravon5-checker [options]";
// DRAVON_VERSION has to be a string literal: the compiler joins it to the text before it.
const QByteArray Version = "dravon5-checker " DRAVON_VERSION;

// One row: the arguments without the program name, which QProcess supplies, and what the run must
// give. Just the first line of each stream is compared, so longer help or usage text can change
// without touching the rows.
struct OptionCase {
    QStringList arguments;
    int status;
    QByteArray stdoutFirstLine;   // empty: nothing on standard output
    QByteArray stderrFirstLine;   // empty: nothing on standard error
};

} // namespace

TEST(CommandLine, EachCommandLineEndsWithItsStatusAndOutput)
{
    // The folder stays empty throughout the test. The rows that expect a missing database, a
    // missing config.ini or a folder never set up depend on that.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // filePath joins the names and creates nothing, so this folder does not exist.
    const QString missing = dir.filePath("nincs");
    // Status 0 is for help and version, 2 for a command line that is refused, 1 for one that is
    // accepted but cannot be carried out, such as a missing folder or database. An error wins over
    // help: --help --bogus ends with 2. Some literals are split, as in "\x91" "dik", because a hex
    // escape takes as many hex digits as follow and would swallow the d.
    const OptionCase cases[] = {
        {{"--help"}, 0, Usage, ""},
        {{"-h"}, 0, Usage, ""},
        {{"--version"}, 0, Version, ""},
        {{"-v"}, 0, Version, ""},
        {{"--help", "--version"}, 0, Usage, ""},
        {{"--bogus"}, 2, "", "dravon5-checker: Unknown option 'bogus'."},
        {{"-x"}, 2, "", "dravon5-checker: Unknown option 'x'."},
        {{"--help", "--bogus"}, 2, "", "dravon5-checker: Unknown option 'bogus'."},
        {{"--dir"}, 2, "", "dravon5-checker: Missing value after '--dir'."},
        {{"ip.ini"}, 2, "", "dravon5-checker: Unexpected argument 'ip.ini'."},
        {{"--dir", dir.path(), "--dir", dir.path()}, 2, "", "dravon5-checker: Only one working folder can be given."},
        {{"--dir", dir.path(), "--user-dir"}, 2, "", "dravon5-checker: Only one working folder can be given."},
        {{"--headless", "--dir", missing}, 1, "",
         "dravon5-checker: The working folder '" + missing.toUtf8() + "' does not exist."},
        {{"--export", "--init"}, 2, "",
         "dravon5-checker: --export writes CSV and ends: it takes only --dir or --user-dir, --device, --from and "
         "--to."},
        {{"--from", "2026-12-01"}, 2, "",
         "dravon5-checker: --device, --from and --to go with --export or --export-events."},
        {{"--export", "--export-events"}, 2, "", "dravon5-checker: --export and --export-events cannot go together."},
        {{"--export-events", "--dir", dir.path()}, 1, "",
         "Nincs m\xC3\xA9r\xC3\xA9si adatb\xC3\xA1zis: " + dir.path().toUtf8() + "/meresek.sqlite"},
        {{"--test-alert", "--headless"}, 2, "",
         "dravon5-checker: --test-alert sends a test notification and ends: it takes only --dir or --user-dir."},
        {{"--silence", "1", "--headless"}, 2, "",
         "dravon5-checker: --silence leaves a request for the running monitor and ends: it takes only --dir or "
         "--user-dir, --for and --reason."},
        {{"--silence", "1"}, 2, "", "dravon5-checker: --silence needs --for: how long (2h, 90m, 1d; 0 ends it)."},
        {{"--silence", "1", "--for", "2x"}, 2, "",
         "dravon5-checker: --for is not a length: '2x' (30m, 2h, 1d, 1h30m; at most a year)."},
        {{"--silence", " ", "--for", "2h"}, 2, "",
         "dravon5-checker: --silence needs one device: its line in ip.ini, its host, or all."},
        {{"--for", "2h"}, 2, "", "dravon5-checker: --for and --reason go with --silence."},
        {{"--silence", "all", "--for", "2h", "--dir", missing}, 1, "",
         "dravon5-checker: The working folder '" + missing.toUtf8() + "' does not exist."},
        {{"--export", "--to", "tegnap"}, 2, "", "dravon5-checker: --to is not a time: 'tegnap'."},
        // Once taken with status 0: Qt carried the hour or the offset over.
        {{"--export", "--to", "2026-12-01T25:00"}, 2, "", "dravon5-checker: --to is not a time: '2026-12-01T25:00'."},
        {{"--export", "--from", "2026-12-01T08:00+99:00"}, 2, "",
         "dravon5-checker: --from is not a time: '2026-12-01T08:00+99:00'."},
        {{"--export", "--from", "2026-12-01T08:60"}, 2, "", "dravon5-checker: --from is not a time: '2026-12-01T08:60'."},
        {{"--export", "--from", "2026-12-01T08:00:61"}, 2, "",
         "dravon5-checker: --from is not a time: '2026-12-01T08:00:61'."},
        {{"--export", "--to", "2026-02-30"}, 2, "", "dravon5-checker: --to is not a time: '2026-02-30'."},
        {{"--export", "--to", "2026-12-01T08:00+01:75"}, 2, "",
         "dravon5-checker: --to is not a time: '2026-12-01T08:00+01:75'."},
        // Once one of the two taken silently, or every device exported.
        {{"--export", "--device", "1", "--device", "2"}, 2, "", "dravon5-checker: Only one --device can be given."},
        {{"--export", "--device", ""}, 2, "",
         "dravon5-checker: --device needs a device: its line number, host or host:port."},
        {{"--export", "--device", "  "}, 2, "",
         "dravon5-checker: --device needs a device: its line number, host or host:port."},
        {{"--prometheus-rules", "--headless"}, 2, "",
         "dravon5-checker: --prometheus-rules writes rules and ends: it takes only --dir or --user-dir and "
         "--instance-name."},
        {{"--instance-name", ""}, 2, "", "dravon5-checker: --instance-name cannot be used: a n\xC3\xA9v \xC3\xBCres."},
        {{"--instance-name", " A"}, 2, "",
         "dravon5-checker: --instance-name cannot be used: a n\xC3\xA9v sz\xC3\xB3k\xC3\xB6zzel kezd\xC5\x91" "dik "
         "vagy v\xC3\xA9gz\xC5\x91" "dik."},
        {{"--instance-name", "A\tB"}, 2, "",
         "dravon5-checker: --instance-name cannot be used: a n\xC3\xA9v vez\xC3\xA9rl\xC5\x91karaktert "
         "tartalmaz."},
        {{"--instance-name", "A", "--instance-name", "B"}, 2, "", "dravon5-checker: Only one instance name can be given."},
        {{"--prometheus-rules", "--dir", dir.path()}, 1, "",
         "A config.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem ellen\xC5\x91rizze, hogy a f\xC3\xA1jl "
         "el\xC3\xA9rhet\xC5\x91 legyen!"},
        {{"--export", "--dir", dir.path()}, 1, "",
         "Nincs m\xC3\xA9r\xC3\xA9si adatb\xC3\xA1zis: " + dir.path().toUtf8() + "/meresek.sqlite"},
        // Every form of a time in range is still taken: the database is
        // looked for.
        {{"--export", "--dir", dir.path(), "--from", "2026-12-01T08:00+01:00", "--to", "2026-12-01T23:59:59.5Z"}, 1,
         "", "Nincs m\xC3\xA9r\xC3\xA9si adatb\xC3\xA1zis: " + dir.path().toUtf8() + "/meresek.sqlite"},
        {{"--export", "--dir", dir.path(), "--from", "2026-12-01 08:00", "--to", "2026-12-02", "--device", "1"}, 1,
         "", "Nincs m\xC3\xA9r\xC3\xA9si adatb\xC3\xA1zis: " + dir.path().toUtf8() + "/meresek.sqlite"},
        // An empty working folder: never set up.
        {{"--headless", "--dir", dir.path()}, 1, "",
         "A munkak\xC3\xB6nyvt\xC3\xA1r (" + dir.path().toUtf8() + ") nincs be\xC3\xA1ll\xC3\xADtva: "
         "hi\xC3\xA1nyzik az ip.ini, a caption.ini \xC3\xA9s a config.ini. Be\xC3\xA1ll\xC3\xADt\xC3\xA1sa: "
         "dravon5-checker --init --dir " + dir.path().toUtf8()},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The default environment has no display and the default limit is 15 seconds, so a row
        // that opened a window or began monitoring would show up as a failure here.
        const Finished run = RunToEnd(BuiltChecker, c.arguments);
        // Stops the whole test, not just this row: after a timeout the status and output are those
        // of a killed process.
        ASSERT_TRUE(run.ended);
        // Checked apart from the status because the exit code of a crashed process means nothing.
        EXPECT_EQ(run.how, QProcess::NormalExit);
        EXPECT_EQ(run.status, c.status);
        // FirstLine cuts before the line feed, so the expected texts are written without one.
        EXPECT_EQ(FirstLine(run.out), c.stdoutFirstLine);
        EXPECT_EQ(FirstLine(run.err), c.stderrFirstLine);
        // A command line that cannot be used is followed by the usage.
        if (c.status == 2) {
            // value(1) gives an empty array when there is no second line, so a missing usage fails
            // the comparison instead of reading past the end of the list.
            EXPECT_EQ(run.err.split('\n').value(1), Usage);
        }
    }
}

TEST(CommandLine, HelpListsEveryOption)
{
    // The child inherits the caller's language variables, and names such as <FOLDER> are the
    // English ones, so this test expects a language setting other than Hungarian.
    const Finished run = RunToEnd(BuiltChecker, {"--help"});
    ASSERT_TRUE(run.ended);
    for (const char* option : {"--help", "--version", "--dir <FOLDER>", "--user-dir", "--headless", "--init", "--export",
                                "--prometheus-rules", "--instance-name <NAME>",
                               "--device <DEVICE>", "--from <TIME>", "--to <TIME>"})
        EXPECT_TRUE(run.out.contains(option)) << option;
}

TEST(CommandLine, UserFolderIsMadeUnderTheDataHome)
{
    // The temporary folder stands in for both the data home and the home, so the folders of the
    // real user are not touched.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QString xdgDataHome;   // empty: unset
        QString home;
        QString folder;        // where the program must work
    };
    // The last row has a home of its own, h2. The second row has already created the program's
    // folder under otthon, and with that home again the check for an existing folder would pass
    // even if nothing had been created.
    const Case cases[] = {
        {"XDG_DATA_HOME set", dir.filePath("adat"), dir.filePath("otthon"), dir.filePath("adat/dravon5-checker")},
        {"XDG_DATA_HOME unset", {}, dir.filePath("otthon"), dir.filePath("otthon/.local/share/dravon5-checker")},
        {"XDG_DATA_HOME relative, so ignored", "relativ/adat", dir.filePath("h2"),
         dir.filePath("h2/.local/share/dravon5-checker")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = NoDisplayEnvironment();
        // The caller may have this variable set. Removing it first makes an empty field mean
        // unset, not set to an empty text.
        environment.remove("XDG_DATA_HOME");
        if (!c.xdgDataHome.isEmpty())
            environment.insert("XDG_DATA_HOME", c.xdgDataHome);
        environment.insert("HOME", c.home);
        // Without configuration files the monitor ends at once, having
        // created the folder and named it as the one to set up.
        const Finished run = RunToEnd(BuiltChecker, {"--user-dir", "--headless"}, environment);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(QFileInfo(c.folder).isDir());
        // The closing parenthesis and the space pin the end of the path, so a longer path that
        // merely begins with the expected folder does not match.
        EXPECT_TRUE(run.err.startsWith("A munkak\xC3\xB6nyvt\xC3\xA1r (" + c.folder.toUtf8() + ") "))
            << run.err.toStdString();
    }
}

TEST(CommandLine, WorkingFolderDefaultsToTheCurrentOneAndIsMadeAbsolute)
{
    // No child is started. The current folder is handed to ParseCommandLine as its second
    // argument, so relative paths can be tried without changing the folder of the test process.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("a/b"));
    struct Case {
        // Begins with the program name, unlike the arguments given to RunToEnd.
        QStringList arguments;
        QString folder;
        bool headless;
    };
    // Both spellings of the option appear, with a space and with an equals sign. The path a/./b/
    // must come out as a/b under the temporary folder, without the dot and the final slash.
    const Case cases[] = {
        {{"dravon5-checker"}, dir.path(), false},
        {{"dravon5-checker", "--headless"}, dir.path(), true},
        {{"dravon5-checker", "--dir", "a/b"}, dir.filePath("a/b"), false},
        {{"dravon5-checker", "--dir=a/./b/", "--headless"}, dir.filePath("a/b"), true},
        {{"dravon5-checker", "--dir", dir.filePath("a")}, dir.filePath("a"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = ParseCommandLine(c.arguments, dir.path(), dir.filePath("data"));
        // The options are looked at only when the parser says to go on; otherwise its output is
        // shown as the reason.
        ASSERT_TRUE(line.run) << line.output.toStdString();
        EXPECT_EQ(line.options.workingFolder, c.folder);
        EXPECT_EQ(line.options.headless, c.headless);
    }
}

// The window's way: --dir is where it reads its files and writes its log.
TEST(CommandLine, TheWindowWorksInTheFolderGiven)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // No device: the window starts, makes the day's file and polls nothing.
    PrepareWorkingFolder(dir.path(), 1, {}, 3600);
    // With no communities PrepareWorkingFolder writes an empty ip.ini; this puts a line for port 9
    // in its place.
    WriteFile(dir.filePath("ip.ini"), "127.0.0.1;public;9\r\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform lets the window start on a machine without a display. It replaces
    // whatever platform the caller has chosen.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess window;
    window.setProcessEnvironment(environment);
    // The child starts in a different folder from the one it is given, so a log found in the
    // latter shows that --dir was followed and not the current folder.
    window.setWorkingDirectory(QDir::tempPath());
    window.start(BuiltChecker, {"--dir", dir.path()});
    ASSERT_TRUE(window.waitForStarted(5000));
    // The header and the empty line of the start-of-day file.
    const bool made = WaitForLogLines(dir.path(), 2, window);
    // Has to be read before the kill, after which the process would no longer count as running.
    const bool stillRunning = window.state() == QProcess::Running;
    window.kill();
    // Waits for the process to be gone before the temporary folder is removed and its error output
    // is read.
    window.waitForFinished(5000);
    EXPECT_TRUE(made);
    EXPECT_TRUE(stillRunning) << window.readAllStandardError().toStdString();
}

// Arguments in any encoding reach the working folder byte for byte: valid
// UTF-8, ISO-8859-2, broken and surrogate sequences, a four-byte character.
TEST(CommandLine, AFolderArgumentKeepsItsBytes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // In order after the two valid names: ISO-8859-2 letters, a lead byte with nothing after it,
    // an encoded surrogate, an overlong form of the slash, a four-byte character, a value just
    // above U+10FFFF, and two bytes that never occur in UTF-8. None holds a real slash or a zero
    // byte, so each can be a file name on Linux.
    const QByteArray names[] = {"plain", "M\xC3\xA9r\xC3\xA9s", "M\xE9r\xE9s", "\xC3", "\xED\xA0\x80", "\xE0\x80\xAF",
                                "\xF0\x9F\x98\x80", "\xF4\x90\x80\x80", "\xFF\xFE;x"};
    for (const QByteArray& name : names) {
        // Percent encoding keeps the trace readable when the name is not valid text.
        SCOPED_TRACE(name.toPercentEncoding().toStdString());
        EXPECT_EQ(ArgumentBytes(ArgumentText(name)), name);
        // The system call takes the raw bytes. QDir would need a QString, and the conversion under
        // test would then also decide which folder is made.
        ASSERT_EQ(::mkdir((QFile::encodeName(dir.path()) + '/' + name).constData(), 0777), 0);
        const CommandLine line = ParseCommandLine({"dravon5-checker", "--dir", ArgumentText(name)}, dir.path(), {});
        ASSERT_TRUE(line.run) << line.output.toStdString();
        // Compared as bytes, since two different broken names could look the same once turned into
        // text.
        EXPECT_EQ(line.options.workingFolder.bytes(), QFile::encodeName(dir.path()) + '/' + name);
    }
}

namespace {

// One language setting and whether the help must then be Hungarian.
struct HelpLanguageCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> variables;   // set; every other language variable unset
    bool hungarian;
};

} // namespace

// --help speaks the language of messages: LC_ALL, else LC_MESSAGES, else
// LANG, the first that is set. Qt reads them itself; no system locale needs
// to be installed for them.
TEST(CommandLine, HelpIsInHungarianWhenTheLanguageIsHungarian)
{
    // The rows set variables against each other to show the order: LC_ALL=C with a Hungarian LANG
    // gives English, while LC_MESSAGES in Hungarian wins over LANG=C. With nothing set the help is
    // English.
    const HelpLanguageCase cases[] = {
        {"LANG Hungarian", {{"LANG", "hu_HU.UTF-8"}}, true},
        {"LC_MESSAGES Hungarian, LANG C", {{"LANG", "C"}, {"LC_MESSAGES", "hu_HU.UTF-8"}}, true},
        {"LC_ALL Hungarian over an English LANG", {{"LANG", "en_GB.UTF-8"}, {"LC_ALL", "hu_HU.UTF-8"}}, true},
        {"LC_ALL C over a Hungarian LANG", {{"LANG", "hu_HU.UTF-8"}, {"LC_ALL", "C"}}, false},
        {"C", {{"LANG", "C"}}, false},
        {"nothing set", {}, false},
    };
    for (const HelpLanguageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The four language variables are cleared before a row adds its own, or the session
        // running the tests would decide the result. LANGUAGE is cleared too, although no row sets
        // it.
        QProcessEnvironment environment = NoDisplayEnvironment();
        for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            environment.remove(QString::fromLatin1(name));
        for (const auto& [name, value] : c.variables)
            environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        const Finished run = RunToEnd(BuiltChecker, {"--help"}, environment);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 0);
        const QString help = QString::fromUtf8(run.out);
        if (c.hungarian) {
            EXPECT_EQ(FirstLine(run.out), QByteArray("Haszn\xC3\xA1lat: dravon5-checker [kapcsol\xC3\xB3k]"));
            // Covers a heading, a translated placeholder and descriptions; the option names
            // themselves stay the same in both languages.
            for (const QString& text :
                 {QStringLiteral("Kapcsolók:"), QStringLiteral("--dir <KÖNYVTÁR>"), QStringLiteral("Kiírja ezt a súgót"),
                  QStringLiteral("--metrics <CÍM:PORT>"), QStringLiteral("Ablak és kijelző nélkül")})
                EXPECT_TRUE(help.contains(text)) << text.toStdString() << "\n" << help.toStdString();
            // Together with the texts above this catches help that is only partly translated.
            EXPECT_FALSE(help.contains(QStringLiteral("Shows this help"))) << help.toStdString();
        } else {
            EXPECT_EQ(FirstLine(run.out), Usage);
            EXPECT_TRUE(help.contains(QStringLiteral("--dir <FOLDER>"))) << help.toStdString();
            EXPECT_TRUE(help.contains(QStringLiteral("Shows this help and ends."))) << help.toStdString();
        }
    }
}
