// --export against the database of the real program, run headless against
// the simulated thermometers: CSV on standard output, beside the running
// monitor, in the conventions of the locale it is started with.
#include "tests/cli/checker_process.h"
#include "tests/support/snmp_sim.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

QProcessEnvironment WithLanguage(const char* language)
{
    QProcessEnvironment environment = NoDisplayEnvironment();
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANGUAGE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("LANG"), QString::fromLatin1(language));
    return environment;
}

class ExportCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
        ASSERT_TRUE(dir.isValid());
        PrepareWorkingFolder(dir.path(), sim.port(), {"d4-new", "d2-old"});
        monitor.setProcessEnvironment(NoDisplayEnvironment());
        monitor.start(BuiltChecker, {"--headless", "--dir", dir.path()});
        ASSERT_TRUE(monitor.waitForStarted(5000));
    }
    void TearDown() override
    {
        ::kill(pid_t(monitor.processId()), SIGTERM);
        monitor.waitForFinished(5000);
    }

    // The export once it holds at least `rows` readings' rows.
    Finished exportWithRows(const QStringList& options, const char* language, int rows)
    {
        Finished result;
        // On a time-out the last try is returned, for its messages.
        (void)QTest::qWaitFor(
            [&] {
                result = RunToEnd(BuiltChecker, QStringList{"--export", "--dir", dir.path()} + options,
                                  WithLanguage(language));
                // Until the first polls are in the database.
                return result.status == 0 && result.out.count("\r\n") >= rows + 1;
            },
            20000);
        return result;
    }

    SnmpSim sim;
    QTemporaryDir dir;
    QProcess monitor;
};

} // namespace

TEST_F(ExportCli, ADeviceUnderHungarianConventions)
{
    const Finished result = exportWithRows({"--device", "1"}, "hu_HU.UTF-8", 2);
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
    const QList<QByteArray> lines = result.out.split('\n');
    ASSERT_GE(lines.size(), 3);
    // The four-sensor device of line 1: a column per sensor, numbered.
    EXPECT_TRUE(lines[0].startsWith("\xEF\xBB\xBF" "Id\xC5\x91;1 ")) << lines[0].toStdString();
    EXPECT_EQ(lines[0].count(';'), 5) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].chopped(1).endsWith(";Helyi id\xC5\x91")) << lines[0].toStdString();
    const QList<QByteArray> fields = lines[1].chopped(1).split(';');
    ASSERT_EQ(fields.size(), 6) << lines[1].toStdString();
    // The last: the same moment as local time a spreadsheet reads as a date.
    EXPECT_TRUE(QDateTime::fromString(QString::fromUtf8(fields[5]), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        << fields[5].toStdString();
    // ISO 8601 with the offset, values with the decimal comma.
    EXPECT_TRUE(QDateTime::fromString(QString::fromUtf8(fields[0]), Qt::ISODate).isValid()) << fields[0].toStdString();
    EXPECT_TRUE(fields[0].contains('+') || fields[0].count('-') == 3) << fields[0].toStdString();
    EXPECT_TRUE(fields[1].contains(',') || !fields[1].contains('.')) << fields[1].toStdString();
}

TEST_F(ExportCli, AllDevicesUnderTheCLocale)
{
    const Finished result = exportWithRows({}, "C", 2);
    ASSERT_EQ(result.status, 0) << result.err.toStdString();
    const QByteArray header = result.out.left(result.out.indexOf("\r\n"));
    // Four and two sensors, each named after its device, then the local time.
    EXPECT_EQ(header.count(','), 7) << header.toStdString();
    EXPECT_TRUE(header.endsWith(",Helyi id\xC5\x91")) << header.toStdString();
    EXPECT_FALSE(header.contains(';'));
}

TEST_F(ExportCli, WrongRequestsAreToldOnStandardError)
{
    ASSERT_EQ(exportWithRows({}, "C", 1).status, 0);
    const Finished unknown = RunToEnd(BuiltChecker, {"--export", "--dir", dir.path(), "--device", "10.9.9.9"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.out.isEmpty());
    EXPECT_TRUE(unknown.err.contains("10.9.9.9")) << unknown.err.toStdString();
    const Finished backwards = RunToEnd(BuiltChecker, {"--export", "--dir", dir.path(), "--from", "2026-12-02",
                                                       "--to", "2026-12-01"});
    EXPECT_EQ(backwards.status, 2);
    const Finished stray = RunToEnd(BuiltChecker, {"--dir", dir.path(), "--device", "1"});
    EXPECT_EQ(stray.status, 2);
}
