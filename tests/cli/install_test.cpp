// `cmake --install` into a prefix of its own: every file in place, and the
// desktop entry and the systemd unit naming the program where it went.
#include "tests/cli/checker_process.h"

#include <QRegularExpression>
#include <QTemporaryDir>

// Installs the built tree into a temporary prefix and checks the result as a user of that prefix
// would meet it. The run of cmake comes first and must succeed, since every later check reads from
// the tree it leaves. File presence and the manual's links are checked next, then the paths
// written into the desktop entry and the systemd unit, and last the installed program itself is
// run. The installed config.ini is changed near the end, so checks that need it as installed have
// to stand before that.
TEST(Install, PutsEveryFileUnderThePrefixGiven)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const Finished install = RunToEnd(QStringLiteral(DRAVON_CMAKE_COMMAND),
                                      {"--install", QStringLiteral(DRAVON_BUILD_DIR), "--prefix", prefix.path()},
                                      QProcessEnvironment::systemEnvironment(), 120000);
    ASSERT_TRUE(install.ended);
    ASSERT_EQ(install.status, 0) << install.err.toStdString();

    const QDir root(prefix.path());
    // EXPECT rather than ASSERT lets one run report each missing path. isFile() is also false for
    // a directory of that name.
    for (const char* path : {"bin/dravon5-checker", "libexec/dravon5-checker/dravon5-checker-headless",
                             "share/applications/dravon5-checker.desktop",
                             "share/icons/hicolor/scalable/apps/dravon5-checker.svg",
                             "share/man/man1/dravon5-checker.1.gz", "share/man/hu/man1/dravon5-checker.1.gz",
                             "lib/systemd/system/dravon5-checker@.service",
                             "share/doc/dravon5-checker/copyright", "share/dravon5-checker/caption.ini",
                             "share/dravon5-checker/config.ini", "share/dravon5-checker/ip.ini.pelda",
                             "share/dravon5-checker/mail.conf.pelda", "share/dravon5-checker/webhook.conf.pelda",
                             // The manual, what it shows and names.
                             "share/doc/dravon5-checker/kezikonyv/index.html",
                             "share/doc/dravon5-checker/kezikonyv/kezikonyv.css",
                             "share/doc/dravon5-checker/screenshot.png", "share/doc/dravon5-checker/reference.md",
                             "share/doc/dravon5-checker/grafana/grafana-dravon5.json",
                             "share/doc/dravon5-checker/grafana/grafana-provisioning/dravon5-dashboards.yaml",
                             "share/doc/dravon5-checker/peldak/alertmanager-dravon5.yml",
                             "share/doc/dravon5-checker/peldak/mail.conf.pelda"})
        EXPECT_TRUE(QFileInfo(root.filePath(path)).isFile()) << path;
    // Every picture and page the manual links to is there beside it.
    const QByteArray manual = ReadFile(root.filePath("share/doc/dravon5-checker/kezikonyv/index.html"));
    // The class shuts out '#' and ':', so in-page anchors and addresses with a scheme are skipped:
    // href="kezikonyv.css" is captured, href="#top" is not. A link such as "page.html#part" is not
    // matched either.
    const QRegularExpression link(QStringLiteral("(?:src|href)=\"([^\"#:]+)\""));
    int links = 0;
    for (const QRegularExpressionMatch& match : link.globalMatch(QString::fromUtf8(manual))) {
        ++links;
        EXPECT_TRUE(QFileInfo(root.filePath("share/doc/dravon5-checker/kezikonyv/" + match.captured(1))).isFile())
            << match.captured(1).toStdString();
    }
    // With an empty manual, or a pattern that matches nothing, the loop would check nothing and
    // still pass.
    EXPECT_GT(links, 0);
    // The ready alarm programs, to be named by --on-alarm.
    for (const char* path : {"share/dravon5-checker/dravon5-mail", "share/dravon5-checker/dravon5-webhook"}) {
        const QFileInfo program(root.filePath(path));
        EXPECT_TRUE(program.isFile() && program.isExecutable()) << path;
    }

    const QByteArray program = root.filePath("bin/dravon5-checker").toUtf8();
    // The newlines on both sides make this a match of the whole line. With the prefix /tmp/x it
    // must read Exec=/tmp/x/bin/dravon5-checker --user-dir, so a path fixed before the install
    // fails.
    EXPECT_TRUE(ReadFile(root.filePath("share/applications/dravon5-checker.desktop"))
                    .contains("\nExec=" + program + " --user-dir\n"));
    // %i and $DRAVON5_OPTIONS must come through the install unexpanded, as systemd fills them in
    // when an instance starts.
    EXPECT_TRUE(ReadFile(root.filePath("lib/systemd/system/dravon5-checker@.service"))
                    .contains("\nExecStart=" + program + " --headless --dir /var/lib/dravon5-checker/%i $DRAVON5_OPTIONS\n"));
    const Finished version = RunToEnd(QString::fromUtf8(program), {"--version"});
    EXPECT_EQ(version.out, "dravon5-checker " DRAVON_VERSION "\n");

    // --init copies the installed templates, as they stand there.
    for (const char* name : {"caption.ini", "config.ini", "ip.ini.pelda"})
        EXPECT_EQ(ReadFile(root.filePath(QStringLiteral("share/dravon5-checker/") + name)),
                  ReadFile(QStringLiteral(DRAVON_SOURCE_DIR "/packaging/templates/") + name))
            << name;
    // Changed only after the loop above has compared config.ini with its source. The new value has
    // to turn up in the folder --init fills, which shows that the installed file is read at run
    // time.
    WriteFile(root.filePath("share/dravon5-checker/config.ini"), "120\r\n");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const Finished init = RunToEnd(QString::fromUtf8(program), {"--init", "--dir", folder.path()});
    EXPECT_EQ(init.status, 0) << init.err.toStdString();
    EXPECT_EQ(ReadFile(folder.filePath("config.ini")), QByteArray("120\r\n"));
    EXPECT_EQ(ReadFile(folder.filePath("caption.ini")), ReadFile(root.filePath("share/dravon5-checker/caption.ini")));
}
