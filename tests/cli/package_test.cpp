// The Debian package made by scripts/build-deb.sh, checked with Debian's own
// tools; then its program, unpacked, polls the simulated thermometers
// without a display.
#include "tests/cli/checker_process.h"

#include "support/snmp_sim.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <csignal>

namespace {

const QString Source = QStringLiteral(DRAVON_SOURCE_DIR);
// Where the test "package_build" puts the package.
const QString PackageBuild = QStringLiteral(DRAVON_PACKAGE_BUILD_DIR);

// Runs a tool to its end; its status and both outputs.
Finished Tool(const QString& program, const QStringList& arguments, int ms = 120000,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    return RunToEnd(program, arguments, environment, ms);
}

// The package made by the test "package_build" (scripts/build-deb.sh
// --from-build, into a folder below this build folder), unpacked once for
// each program of a case.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const QString arch = QString::fromLatin1(Tool("dpkg", {"--print-architecture"}).out.trimmed());
        const QString path = PackageBuild + "/package/dravon5-checker_" DRAVON_VERSION "_" + arch + ".deb";
        if (QFileInfo(path).isFile() && QFileInfo(path).lastModified() >= QFileInfo(BuiltChecker).lastModified())
            deb = new QString(path);
        unpacked = new QTemporaryDir();
        if (deb)
            unpackStatus = Tool("dpkg-deb", {"-x", *deb, unpacked->path()}).status;
    }

    static void TearDownTestSuite()
    {
        delete deb;
        delete unpacked;
        deb = nullptr;
        unpacked = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(deb, nullptr) << "no package made from this build: ctest runs package_build first, "
                                   "or run scripts/build-deb.sh --from-build " DRAVON_BUILD_DIR " "
                                << PackageBuild.toStdString();
        ASSERT_EQ(unpackStatus, 0);
    }

    static QString unpackedPath(const QString& path) { return unpacked->path() + path; }

    static QString* deb;
    static QTemporaryDir* unpacked;
    static int unpackStatus;
};

QString* Package::deb = nullptr;
QTemporaryDir* Package::unpacked = nullptr;
int Package::unpackStatus = -1;

} // namespace

TEST_F(Package, HoldsItsFilesAndTheDependenciesFoundForIt)
{
    const Finished fields = Tool("dpkg-deb", {"-f", *deb, "Package", "Version", "Architecture", "Depends"});
    ASSERT_EQ(fields.status, 0) << fields.err.toStdString();
    const QByteArray arch = Tool("dpkg", {"--print-architecture"}).out.trimmed();
    EXPECT_TRUE(fields.out.contains("Package: dravon5-checker\n"));
    EXPECT_TRUE(fields.out.contains("Version: " DRAVON_VERSION "\n"));
    EXPECT_TRUE(fields.out.contains("Architecture: " + arch + "\n"));
    // dpkg-shlibdeps gives each library the version the program needs.
    for (const char* library : {"libc6 (>= ", "libstdc++6 (>= ", "libqt6core6 (>= ", "libqt6network6 (>= ",
                                "libqt6widgets6 (>= ", "libqt6gui6 (>= ", "libsqlite3-0 (>= "})
        EXPECT_TRUE(fields.out.contains(library)) << library << " in\n" << fields.out.toStdString();
    // Qt's SVG plugins, which the program does not link: without them the
    // window has no icon.
    EXPECT_TRUE(fields.out.contains("libqt6svg6")) << fields.out.toStdString();

    const Finished contents = Tool("dpkg-deb", {"-c", *deb});
    ASSERT_EQ(contents.status, 0);
    for (const char* path : {
             "./usr/bin/dravon5-checker",
             "./usr/libexec/dravon5-checker/dravon5-checker-headless",
             "./usr/share/applications/dravon5-checker.desktop",
             "./usr/share/icons/hicolor/scalable/apps/dravon5-checker.svg",
             "./usr/share/man/man1/dravon5-checker.1.gz",
             "./usr/lib/systemd/system/dravon5-checker@.service",
             "./usr/share/doc/dravon5-checker/copyright",
             "./usr/share/doc/dravon5-checker/changelog.gz",
             "./usr/share/dravon5-checker/caption.ini",
             "./usr/share/dravon5-checker/config.ini",
             "./usr/share/dravon5-checker/ip.ini.pelda",
             "./usr/share/dravon5-checker/mail.conf.pelda",
             "./usr/share/dravon5-checker/webhook.conf.pelda",
             "./usr/share/doc/dravon5-checker/kezikonyv/index.html",
             "./usr/share/doc/dravon5-checker/grafana/grafana-dravon5.json",
             "./usr/share/doc/dravon5-checker/peldak/alertmanager-dravon5.yml",
         })
        EXPECT_TRUE(contents.out.contains(QByteArray(" ") + path + "\n")) << path;
    for (const char* program : {"./usr/share/dravon5-checker/dravon5-mail", "./usr/share/dravon5-checker/dravon5-webhook"}) {
        bool executable = false;
        for (const QByteArray& line : contents.out.split('\n'))
            executable = executable || (line.startsWith("-rwxr-xr-x ") && line.endsWith(QByteArray(" ") + program));
        EXPECT_TRUE(executable) << program << "\n" << contents.out.toStdString();
    }
    // Everything belongs to root and lives below /usr.
    for (const QByteArray& line : contents.out.trimmed().split('\n')) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.contains(" root/root ")) << line.toStdString();
        EXPECT_TRUE(line.contains(" ./usr/")) << line.toStdString();
    }
}

TEST_F(Package, HoldsNoProgramButItsOwnTwo)
{
    // The package is made from a folder that also builds the tests (and may
    // build the benchmarks): none of their programs may come along.
    QStringList programs;
    QDirIterator it(unpacked->path(), QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\x7f" "ELF", 4))
            programs << path.mid(unpacked->path().size());
    }
    programs.sort();
    EXPECT_EQ(programs, QStringList({"/usr/bin/dravon5-checker", "/usr/libexec/dravon5-checker/dravon5-checker-headless"}));
}

TEST_F(Package, LintianFindsNoErrorsOrWarnings)
{
    const Finished lint = Tool("lintian", {"--fail-on", "error,warning", *deb}, 300000);
    ASSERT_TRUE(lint.ended);
    EXPECT_EQ(lint.status, 0) << lint.out.toStdString() << lint.err.toStdString();
    for (const QByteArray& line : lint.out.split('\n'))
        EXPECT_FALSE(line.startsWith("E: ") || line.startsWith("W: ")) << line.toStdString();
}

TEST_F(Package, DesktopEntryIsValidAndStartsTheInstalledProgram)
{
    const QString entry = unpackedPath("/usr/share/applications/dravon5-checker.desktop");
    const Finished check = Tool("desktop-file-validate", {entry});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out + check.err, QByteArray());
    const QByteArray text = ReadFile(entry);
    EXPECT_TRUE(text.contains("\nExec=/usr/bin/dravon5-checker --user-dir\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nIcon=dravon5-checker\n"));
    EXPECT_TRUE(text.contains("\nName=Dravon5 checker\n")) << text.toStdString();
    EXPECT_TRUE(QFileInfo(unpackedPath("/usr/share/icons/hicolor/scalable/apps/dravon5-checker.svg")).size() > 0);
}

TEST_F(Package, SystemdUnitVerifiesClean)
{
    // systemd-analyze verifies the unit inside the unpacked tree, where its
    // program and its manual page are; the units it is ordered after come
    // from the system.
    const QString units = unpackedPath("/usr/lib/systemd/system");
    for (const QString& systemUnits : {QStringLiteral("/usr/lib/systemd/system"), QStringLiteral("/lib/systemd/system")}) {
        QDirIterator it(systemUnits, QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = units + "/" + it.fileName();
            if (!QFileInfo::exists(to))
                QFile::copy(from, to);
        }
    }
    ASSERT_TRUE(QFileInfo::exists(units + "/multi-user.target")) << "the system's units are missing";
    // The reload command (kill) comes from the system too.
    const QString kill = unpackedPath("/usr/bin/kill");
    if (!QFileInfo::exists(kill)) {
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/kill"), kill)) << "no /usr/bin/kill to reload with";
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANPATH", unpackedPath("/usr/share/man"));
    for (const char* unit : {"dravon5-checker@.service", "dravon5-checker@szerverterem.service"}) {
        SCOPED_TRACE(unit);
        const Finished verify = Tool("systemd-analyze", {"verify", "--root=" + unpacked->path(), unit}, 60000,
                                     environment);
        EXPECT_EQ(verify.status, 0);
        EXPECT_EQ(verify.out + verify.err, QByteArray());
    }
    const QByteArray text = ReadFile(units + "/dravon5-checker@.service");
    EXPECT_TRUE(text.contains("\nExecStart=/usr/bin/dravon5-checker --headless --dir /var/lib/dravon5-checker/%i $DRAVON5_OPTIONS\n"));
    EXPECT_TRUE(text.contains("\nExecReload=/usr/bin/kill -HUP $MAINPID\n"));
    // Each instance's own options (its port), when it has a file of them.
    EXPECT_TRUE(text.contains("\nEnvironmentFile=-/etc/dravon5-checker/%i.conf\n"));
    EXPECT_TRUE(text.contains("\nDynamicUser=yes\n"));
    EXPECT_TRUE(text.contains("\nStateDirectory=dravon5-checker/%i\n"));
    EXPECT_TRUE(text.contains("\nRestart=on-failure\n"));
    // The day's file named as on a Hungarian desktop.
    EXPECT_TRUE(text.contains("\nEnvironment=LANG=hu_HU.UTF-8\n"));
}

TEST_F(Package, ManualPagesHaveNoWarnings)
{
    // The English page and the Hungarian one that man shows under a
    // Hungarian locale, each with the sections a reader looks for.
    struct Page {
        const char* path;
        std::vector<const char*> sections;
    };
    const std::vector<Page> pages = {
        {"/usr/share/man/man1/dravon5-checker.1.gz",
         {".SH OPTIONS", ".SH FILES", ".SH \"EXIT STATUS\"", ".SH \"HEADLESS MONITOR\""}},
        {"/usr/share/man/hu/man1/dravon5-checker.1.gz",
         {".SH KAPCSOL\\['O]K", ".SH F\\['A]JLOK", ".SH \\[:U]ZENETEK", ".SH KIL\\['E]P\\['E]SI \\['A]LLAPOT"}},
    };
    for (const Page& manual : pages) {
        SCOPED_TRACE(manual.path);
        const QByteArray page = Tool("gzip", {"-dc", unpackedPath(manual.path)}).out;
        ASSERT_FALSE(page.isEmpty());
        QProcess groff;
        groff.start("groff", {"-man", "-ww", "-z"});
        ASSERT_TRUE(groff.waitForStarted(5000));
        groff.write(page);
        groff.closeWriteChannel();
        ASSERT_TRUE(groff.waitForFinished(30000));
        EXPECT_EQ(groff.exitCode(), 0);
        EXPECT_EQ(groff.readAllStandardError(), QByteArray());
        for (const char* section : manual.sections)
            EXPECT_TRUE(page.contains(section)) << section;
    }
    // man finds the Hungarian page for the Hungarian language (-L stands
    // for a Hungarian locale, which the test machine need not have), and
    // lays it out in UTF-8.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANPATH", unpackedPath("/usr/share/man"));
    environment.insert("LANG", "C.UTF-8");
    environment.remove("LC_ALL");
    environment.insert("MANWIDTH", "100");
    const Finished shown = Tool("man", {"-L", "hu", "-P", "cat", "dravon5-checker"}, 30000, environment);
    EXPECT_TRUE(QString::fromUtf8(shown.out).contains(QStringLiteral("Dravon5 hálózati hőmérők figyelése")))
        << shown.out.left(400).toStdString() << shown.err.toStdString();
}

TEST_F(Package, AptCanInstallIt)
{
    // A dry run: the dependencies are found and nothing is changed.
    const Finished apt = Tool("apt-get", {"install", "--simulate", "--no-install-recommends", *deb}, 120000);
    EXPECT_EQ(apt.status, 0) << apt.out.toStdString() << apt.err.toStdString();
    EXPECT_TRUE(apt.out.contains("Inst dravon5-checker ")) << apt.out.toStdString();
}

TEST_F(Package, UnpackedProgramAnswersAndPollsWithoutADisplay)
{
    const QString program = unpackedPath("/usr/bin/dravon5-checker");
    const Finished version = RunToEnd(program, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "dravon5-checker " DRAVON_VERSION "\n");

    SnmpSim sim;
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    PrepareWorkingFolder(work.path(), sim.port(), {"d6-new", "rh-old"});
    QProcess monitor;
    monitor.setProcessEnvironment(NoDisplayEnvironment());
    monitor.start(program, {"--headless", "--dir", work.path()});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    const bool recorded = WaitForLogLines(work.path(), 4, monitor);
    ::kill(pid_t(monitor.processId()), SIGTERM);
    ASSERT_TRUE(monitor.waitForFinished(5000));
    EXPECT_TRUE(recorded) << monitor.readAllStandardError().toStdString();
    EXPECT_EQ(monitor.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(monitor.exitCode(), 0);
    const QList<QByteArray> lines = LogBytes(work.path()).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[2].chopped(1).split(';').size(), 2 + 6);
    EXPECT_EQ(lines[3].chopped(1).split(';').size(), 2 + 3);
}
