#pragma once

#include "core/clock.h"
#include "monitor/monitor.h"
#include "polling/grid_row.h"
#include "snmp/snmp_devices.h"
#include "tests/support/print_to.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

inline const QByteArray LogHeaderLine =
    "Datum;Ido;Helyszin1;Szenozor1Szenzor1_1;Helyszin2;Szenzor2Helyszin3;Szenzor3Helyszin4;"
    "Szenzor4Helyszin5;Szenzor5Helyszin6;Szenzor6";

// The records of a log file: what follows the header and the empty line,
// each line without its CR LF. A file that does not start that way, or
// whose last line is not ended, fails the test.
inline std::vector<QByteArray> LogRecords(const QByteArray& contents)
{
    std::vector<QByteArray> records;
    const QByteArray start = LogHeaderLine + "\r\n\r\n";
    EXPECT_TRUE(contents.startsWith(start)) << "the file starts with its header and an empty line";
    if (!contents.startsWith(start))
        return records;
    const QByteArray rest = contents.mid(start.size());
    EXPECT_TRUE(rest.isEmpty() || rest.endsWith("\r\n")) << "the last line is whole";
    for (const QByteArray& line : rest.split('\n')) {
        if (line.isEmpty())
            continue;   // after the last LF
        EXPECT_TRUE(line.endsWith('\r')) << "a lone LF inside " << line.toStdString();
        records.push_back(line.endsWith('\r') ? line.chopped(1) : line);
    }
    return records;
}

// The values of a record: its fields after the date and the time.
inline QList<QByteArray> RecordValues(const QByteArray& record)
{
    return record.split(';').mid(2);
}

// The running monitor in a temporary start folder: the three files, the log
// folder, and the monitor polling the test's agents over SNMP channels the
// test holds, so their time-out is short and their end can be seen. What
// the monitor tells is kept as a window or the headless runner would show it.
struct ProgramRun {
    void prepare()
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("Adatok"));
        WriteFile(dir.filePath("caption.ini"), "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n");
        WriteFile(dir.filePath("config.ini"), "1\r\n");
    }

    // ip.ini with one device per port, all on 127.0.0.1.
    void devices(std::initializer_list<quint16> ports)
    {
        QByteArray lines;
        for (quint16 port : ports)
            lines += "127.0.0.1;public;" + QByteArray::number(port) + "\r\n";
        WriteFile(dir.filePath("ip.ini"), lines);
    }

    // A short time-out keeps the tests quick; what is tested does not depend
    // on it. The monitor counts down one second between polls.
    void start(int receiveTimeoutMs)
    {
        channels.setReceiveTimeout(receiveTimeoutMs);
        monitor = std::make_unique<Monitor>(PathBytes(dir.path()), clock, steady, channels);
        QObject::connect(monitor.get(), &Monitor::pollFinished, [this] {
            ++pollsEnded;
            if (afterPoll)
                afterPoll(pollsEnded);
        });
        QObject::connect(monitor.get(), &Monitor::deviceError,
                         [this](int device, const QString& text) { deviceErrors.emplace_back(device, text); });
        QObject::connect(monitor.get(), &Monitor::warning, [this](const QString& text) { warnings << text; });
        QObject::connect(monitor.get(), &Monitor::fatalMessage, [this](const QString& text) {
            fatal << text;
            if (onFatal)
                onFatal(text);
        });
        started = monitor->start();
    }

    bool waitForPolls(int count, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return pollsEnded >= count; }, ms);
    }

    // The day's log file: the one day file in Adatok (the measurement
    // database lies beside it).
    QString logPath() const
    {
        const QDir logDir(dir.filePath("Adatok"));
        const QStringList files = logDir.entryList({QStringLiteral("*txt")}, QDir::Files);
        EXPECT_EQ(files.size(), 1) << files.join(", ").toStdString();
        return files.isEmpty() ? QString() : logDir.filePath(files[0]);
    }

    // The texts of grid row `row` as the monitor shows it (0: the headings).
    std::vector<Text> row(int row) const
    {
        const GridRow& shown = monitor->row(row);
        return std::vector<Text>(shown.texts.begin(), shown.texts.end());
    }

    // The device errors told, as texts.
    QStringList deviceErrorTexts() const
    {
        QStringList texts;
        for (const auto& [device, text] : deviceErrors)
            texts << text;
        return texts;
    }

    QTemporaryDir dir;
    SystemClock clock;
    SteadyClock steady;
    // Made before the monitor and ended after it: the monitor's poll cancels
    // what it still waits for on them.
    SnmpDevices channels;
    std::unique_ptr<Monitor> monitor;
    bool started = false;
    int pollsEnded = 0;
    std::function<void(int poll)> afterPoll;
    std::function<void(const QString&)> onFatal;
    std::vector<std::pair<int, QString>> deviceErrors;
    QStringList warnings;
    QStringList fatal;
};

class RunningProgram : public ::testing::Test, protected ProgramRun {
protected:
    void SetUp() override { prepare(); }
};
