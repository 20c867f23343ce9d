// `cmake --install` into a prefix of its own: every file in place, and the
// desktop entry and the systemd unit naming the program where it went.
#include "tests/cli/checker_process.h"

#include <QTemporaryDir>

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
    for (const char* path : {"bin/dravon5-checker", "share/applications/dravon5-checker.desktop",
                             "share/icons/hicolor/scalable/apps/dravon5-checker.svg",
                             "share/man/man1/dravon5-checker.1.gz", "lib/systemd/system/dravon5-checker@.service",
                             "share/doc/dravon5-checker/copyright"})
        EXPECT_TRUE(QFileInfo(root.filePath(path)).isFile()) << path;

    const QByteArray program = root.filePath("bin/dravon5-checker").toUtf8();
    EXPECT_TRUE(ReadFile(root.filePath("share/applications/dravon5-checker.desktop"))
                    .contains("\nExec=" + program + " --user-dir\n"));
    EXPECT_TRUE(ReadFile(root.filePath("lib/systemd/system/dravon5-checker@.service"))
                    .contains("\nExecStart=" + program + " --headless --dir /var/lib/dravon5-checker/%i\n"));
    const Finished version = RunToEnd(QString::fromUtf8(program), {"--version"});
    EXPECT_EQ(version.out, "dravon5-checker " DRAVON_VERSION "\n");
}
