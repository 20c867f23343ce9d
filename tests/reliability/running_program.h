#pragma once

#include "core/clock.h"
#include "app/main_window.h"
#include "display/string_grid.h"
#include "polling/poll_engine.h"
#include "snmp/snmp_devices.h"
#include "support/recording_prompter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// Readable failure output for the texts compared here.
inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toPercentEncoding(" ;:,.-/()%!<>").toStdString() << '"';
}

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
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

// The whole program in a temporary start folder: the three files, the log
// folder, the window built on them and polling the test's agents, its
// message boxes answered at once.
struct ProgramRun {
    void Prepare()
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("Adatok"));
        WriteBytes(dir.filePath("caption.ini"), "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n");
        WriteBytes(dir.filePath("config.ini"), "1\r\n");
    }

    // ip.ini with one device per port, all on 127.0.0.1.
    void Devices(std::initializer_list<quint16> ports)
    {
        QByteArray lines;
        for (quint16 port : ports)
            lines += "127.0.0.1;public;" + QByteArray::number(port) + "\r\n";
        WriteBytes(dir.filePath("ip.ini"), lines);
    }

    // Short time-outs and ticks keep the tests quick; what is tested does not
    // depend on either.
    void Start(int receiveTimeoutMs, int tickMs = 200)
    {
        form = std::make_unique<Form1>(state, prompter, clock, dir.path());
        form->IdSNMP1->SetReceiveTimeout(receiveTimeoutMs);
        form->Timer1.setInterval(tickMs);
        QObject::connect(&form->Poll(), &PollEngine::PollFinished, [this] {
            ++pollsEnded;
            if (afterPoll)
                afterPoll(pollsEnded);
        });
        form->show();
    }

    bool WaitForPolls(int count, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return pollsEnded >= count; }, ms);
    }

    // Runs the message loop until the program ends it; false when it was
    // still running after ms.
    static bool LoopEndsWithin(int ms)
    {
        bool timedOut = false;
        QTimer failsafe;
        failsafe.setSingleShot(true);
        QObject::connect(&failsafe, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        failsafe.start(ms);
        QApplication::exec();
        return !timedOut;
    }

    // The day's log file: the one file in Adatok.
    QString LogPath() const
    {
        const QDir logDir(dir.filePath("Adatok"));
        const QStringList files = logDir.entryList(QDir::Files);
        EXPECT_EQ(files.size(), 1) << files.join(", ").toStdString();
        return files.isEmpty() ? QString() : logDir.filePath(files[0]);
    }

    std::vector<Text> Row(int row) const
    {
        std::vector<Text> cells;
        for (int column = 0; column < GridColumns; ++column)
            cells.push_back(form->StringGrid1->Cell(column, row));
        return cells;
    }

    QTemporaryDir dir;
    MonitorState state;
    RecordingPrompter prompter;
    SystemClock clock;
    std::unique_ptr<Form1> form;
    int pollsEnded = 0;
    std::function<void(int poll)> afterPoll;
};

class RunningProgram : public ::testing::Test, protected ProgramRun {
protected:
    void SetUp() override { Prepare(); }
};
