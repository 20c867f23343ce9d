// A working folder without configuration files, on the command line: the one
// line --headless says, and --init setting the folder up without ever
// replacing a file.
#include "tests/cli/checker_process.h"

#include <QTemporaryDir>

namespace {

// Fixed at compile time; the packaged templates and the demo's headings below it are what the
// written files are compared with, byte for byte.
const QString Source = QStringLiteral(DRAVON_SOURCE_DIR);

QByteArray Template(const char* name)
{
    return ReadFile(Source + "/packaging/templates/" + name);
}

QStringList Entries(const QString& folder)
{
    // Hidden and System are asked for so that a dot file or a dangling link left behind is listed
    // too. A folder that does not exist gives an empty list, just as an empty one does.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

TEST(FirstRunCli, HeadlessInAFolderNeverSetUpSaysWhichFolderAndFilesInOneLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("sima"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("két szó"));
    struct Case {
        const char* name;
        QStringList arguments;
        QString folder;
        QString shellWord;   // the folder as the suggested command gives it
    };
    // The suggested command gives a path with a blank in single quotes and a plain one as it is;
    // the folder in the sentence itself stays unquoted.
    const Case cases[] = {
        {"--dir", {"--headless", "--dir", dir.filePath("sima")}, dir.filePath("sima"), dir.filePath("sima")},
        {"--dir with a blank", {"--headless", "--dir", dir.filePath("két szó")}, dir.filePath("két szó"),
         "'" + dir.filePath("két szó") + "'"},
        {"--user-dir, made for the purpose", {"--headless", "--user-dir"}, dir.filePath("adat/dravon5-checker"),
         dir.filePath("adat/dravon5-checker")},
    };
    QProcessEnvironment environment = NoDisplayEnvironment();
    // --user-dir follows XDG_DATA_HOME, so this leads it to adat/dravon5-checker under the
    // temporary folder and keeps the test out of the real user's data.
    environment.insert("XDG_DATA_HOME", dir.filePath("adat"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Finished run = RunToEnd(BuiltChecker, c.arguments, environment, 10000);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.how, QProcess::NormalExit);
        EXPECT_EQ(run.status, 1);
        // The whole output is compared, final line feed included, so a second line would fail the
        // case. One arg() call fills %1 and %2 together: a percent sign in the folder's path is
        // not taken for a place to fill.
        EXPECT_EQ(QString::fromUtf8(run.err),
                  QStringLiteral("A munkakönyvtár (%1) nincs beállítva: hiányzik az ip.ini, a caption.ini és a "
                                 "config.ini. Beállítása: dravon5-checker --init --dir %2\n")
                      .arg(c.folder, c.shellWord));
        EXPECT_EQ(run.out, QByteArray());
        // Nothing is made in it, not even the day's log.
        EXPECT_EQ(Entries(c.folder), QStringList());
    }
}

TEST(FirstRunCli, InitWritesTheTemplatesOnceAndNeverReplacesAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();

    const Finished first = RunToEnd(BuiltChecker, {"--init", "--dir", folder});
    ASSERT_TRUE(first.ended);
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_EQ(first.err, QByteArray());
    const QString said = QString::fromUtf8(first.out);
    for (const QString& line : {QStringLiteral("Munkakönyvtár: ") + folder, QStringLiteral("Megírva: caption.ini"),
                                QStringLiteral("Megírva: config.ini"), QStringLiteral("Létrehozva: Adatok"),
                                QStringLiteral("Megírva: ip.ini.pelda"), QStringLiteral("Az ip.ini még hiányzik")})
        EXPECT_TRUE(said.contains(line)) << line.toStdString() << " in\n" << said.toStdString();
    // No ip.ini is among them: the example has a name of its own, so the folder still lacks its
    // device list.
    EXPECT_EQ(Entries(folder), QStringList({"Adatok", "caption.ini", "config.ini", "ip.ini.pelda"}));
    // The template bytes, the headings being the demo's.
    EXPECT_EQ(ReadFile(folder + "/caption.ini"), ReadFile(Source + "/demo/caption.ini"));
    // Together with the check above this ties the two source files to each other: headings changed
    // in the demo have to be changed in the template too.
    EXPECT_EQ(ReadFile(folder + "/caption.ini"), Template("caption.ini"));
    EXPECT_EQ(ReadFile(folder + "/config.ini"), QByteArray("60\r\n"));
    const QByteArray example = ReadFile(folder + "/ip.ini.pelda");
    EXPECT_EQ(example, Template("ip.ini.pelda"));
    EXPECT_TRUE(example.contains("cím;community;port\r\n")) << example.toStdString();
    // The leading CR LF pins the # to the start of its line, so the sample device stands in the
    // example only behind that mark.
    EXPECT_TRUE(example.contains("\r\n# 192.168.1.20;public;161\r\n"));

    // Changed by the user, then --init again: nothing is replaced, and it
    // says so.
    WriteFile(folder + "/config.ini", "300\r\n");
    // Both new texts differ from what the first run wrote (300 against 60 in config.ini), so a
    // file written over would show in the byte checks below.
    WriteFile(folder + "/ip.ini.pelda", "sajat\r\n");
    const Finished again = RunToEnd(BuiltChecker, {"--init", "--dir", folder});
    ASSERT_TRUE(again.ended);
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    const QString saidAgain = QString::fromUtf8(again.out);
    for (const char* name : {"caption.ini", "config.ini", "ip.ini.pelda", "Adatok"})
        EXPECT_TRUE(saidAgain.contains(QStringLiteral("Már megvan, nem íródott felül: ") + name))
            << name << " in\n" << saidAgain.toStdString();
    EXPECT_FALSE(saidAgain.contains(QStringLiteral("Megírva"))) << saidAgain.toStdString();
    EXPECT_EQ(ReadFile(folder + "/config.ini"), QByteArray("300\r\n"));
    EXPECT_EQ(ReadFile(folder + "/ip.ini.pelda"), QByteArray("sajat\r\n"));
    EXPECT_EQ(Entries(folder), QStringList({"Adatok", "caption.ini", "config.ini", "ip.ini.pelda"}));

    // The folder is no longer "never set up": the one file still missing
    // gets its own message, as always.
    const Finished headless = RunToEnd(BuiltChecker, {"--headless", "--dir", folder}, NoDisplayEnvironment(), 10000);
    ASSERT_TRUE(headless.ended);
    EXPECT_EQ(headless.status, 1);
    // Only the first line is compared, as a message of this kind can have detail lines under it.
    EXPECT_EQ(FirstLine(headless.err), "Az ip.ini f\xC3\xA1jl nem t\xC3\xB6lthet\xC5\x91 be! K\xC3\xA9rem "
                                       "ellen\xC5\x91rizze, hogy a f\xC3\xA1jl el\xC3\xA9rhet\xC5\x91 legyen!");
}

TEST(FirstRunCli, InitBesideAnIpIniWritesNoExampleAndLeavesTheDevicesAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WriteFile(dir.filePath("ip.ini"), "10.0.0.5;titok;161\r\n");
    QProcessEnvironment environment = NoDisplayEnvironment();
    // If --init took the user's data folder instead of the current one, dravon5-checker would
    // appear in this same folder and the listing below would differ.
    environment.insert("XDG_DATA_HOME", dir.path());
    // Started in the folder, without naming it: the current folder is set up.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    process.start(BuiltChecker, {"--init"});
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString said = QString::fromUtf8(process.readAllStandardOutput());
    // One search rules out two lines of the first set-up: the one that tells of ip.ini.pelda being
    // written and the one that says ip.ini is still missing.
    EXPECT_FALSE(said.contains(QStringLiteral("ip.ini"))) << said.toStdString();
    EXPECT_EQ(Entries(dir.path()), QStringList({"Adatok", "caption.ini", "config.ini", "ip.ini"}));
    EXPECT_EQ(ReadFile(dir.filePath("ip.ini")), QByteArray("10.0.0.5;titok;161\r\n"));
}

TEST(FirstRunCli, InitTakesOnlyAWorkingFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QStringList& arguments :
         {QStringList{"--init", "--headless"}, QStringList{"--init", "--metrics", ":9100"},
          QStringList{"--init", "--dir", dir.path(), "--on-alarm", "/bin/true"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Finished run = RunToEnd(BuiltChecker, arguments);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(FirstLine(run.err), "dravon5-checker: --init sets a folder up and ends: it takes only --dir or "
                                      "--user-dir.");
        // The last case names this very folder with --dir, so the arguments have to be refused
        // before anything is written.
        EXPECT_EQ(Entries(dir.path()), QStringList());
    }
}
