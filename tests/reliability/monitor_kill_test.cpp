// The monitor program itself, polling the simulated thermometers, killed
// outright again and again: no log file may keep half a line.
#include "tests/reliability/running_program.h"
#include "tests/support/snmp_sim.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

namespace {

// The demo thermometers, each with the number of values its record carries.
struct Thermometer {
    const char* community;
    int values;
};
const Thermometer Thermometers[] = {
    {"d2-old", 2}, {"d6-new", 6}, {"d4-new", 4}, {"rh-old", 3},
    {"d4-old", 4}, {"d6-old", 6}, {"rh-new", 3}, {"d2-new", 2},
};

qint64 SizeOf(const QString& folder)
{
    qint64 size = 0;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        size += file.size();
    return size;
}

} // namespace

TEST(MonitorKill, KilledWhilePollingLeavesOnlyWholeRecords)
{
    SnmpSim sim;
    ASSERT_TRUE(sim.ok()) << sim.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("Adatok"));
    QByteArray devices;
    for (const Thermometer& t : Thermometers)
        devices += QByteArray("127.0.0.1;") + t.community + ";" + QByteArray::number(sim.port()) + "\r\n";
    WriteFile(dir.filePath("ip.ini"), devices);
    WriteFile(dir.filePath("caption.ini"), "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n");
    WriteFile(dir.filePath("config.ini"), "1\r\n");
    const QString logFolder = dir.filePath("Adatok");

    // Each round kills at another moment after records began to arrive.
    const int delaysMs[] = {0, 40, 170, 420, 650};
    for (int delay : delaysMs) {
        SCOPED_TRACE("killed " + std::to_string(delay) + " ms after the round's first record");
        const qint64 before = SizeOf(logFolder);
        QProcess monitor;
        monitor.setWorkingDirectory(dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        monitor.setProcessEnvironment(environment);
        monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        monitor.start(QStringLiteral(DRAVON_CHECKER_BINARY), {});
        ASSERT_TRUE(monitor.waitForStarted(5000));

        // The file made at start holds the header only; wait for a record.
        const qint64 startOfDay = LogHeaderLine.size() + 4;
        const bool recorded = QTest::qWaitFor(
            [&] { return SizeOf(logFolder) > std::max(before, startOfDay) || monitor.state() != QProcess::Running; },
            15000);
        ASSERT_TRUE(recorded) << "no record within 15 s";
        // The moment of the kill is what varies from round to round, not a
        // wait for anything.
        QThread::msleep(static_cast<unsigned long>(delay));
        ASSERT_EQ(monitor.state(), QProcess::Running) << "the monitor ended by itself";
        monitor.kill();
        ASSERT_TRUE(monitor.waitForFinished(5000));
        EXPECT_EQ(monitor.exitStatus(), QProcess::CrashExit);
    }

    // The monitor wrote its log and nothing else.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"Adatok", "caption.ini", "config.ini", "ip.ini"}));

    static const QRegularExpression value(QStringLiteral("^(---|-?\\d+([.,]\\d+)?)$"));
    int records = 0;
    int restarts = 0;
    // The day files (the measurement database lies beside them).
    for (const QFileInfo& file :
         QDir(logFolder).entryInfoList({QStringLiteral("*txt")}, QDir::AllEntries | QDir::NoDotAndDotDot)) {
        SCOPED_TRACE(file.fileName().toStdString());
        ASSERT_TRUE(file.isFile());
        // Each poll writes the devices in table order; a kill may end a poll
        // early, and the next run starts again with the first device.
        size_t next = 0;
        for (const QByteArray& record : LogRecords(ReadBytes(file.filePath()))) {
            SCOPED_TRACE(record.toStdString());
            const QList<QByteArray> fields = record.split(';');
            ASSERT_GE(fields.size(), 2);
            EXPECT_EQ(QString::fromLatin1(fields[0]).replace('/', '-') + "txt", file.fileName());
            const QList<QByteArray> values = fields.mid(2);
            if (next != 0 && values.size() != Thermometers[next].values) {
                ++restarts;
                next = 0;
            }
            EXPECT_EQ(values.size(), Thermometers[next].values);
            for (const QByteArray& v : values)
                EXPECT_TRUE(value.match(QString::fromLatin1(v)).hasMatch()) << v.toStdString();
            next = (next + 1) % std::size(Thermometers);
            ++records;
        }
    }
    EXPECT_GE(records, int(std::size(delaysMs)));
    EXPECT_LT(restarts, int(std::size(delaysMs)));
}
