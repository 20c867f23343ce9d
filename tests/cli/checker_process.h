#pragma once

#include "tests/support/print_to.h"
#include "tests/support/test_files.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <initializer_list>

// Runs dravon5-checker (the built one, or an unpacked copy) as a user would.

inline const QString BuiltChecker = QStringLiteral(DRAVON_CHECKER_BINARY);

// The environment of a server: no display of any kind.
inline QProcessEnvironment NoDisplayEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

struct Finished {
    bool ended = false;   // false: still running after the time allowed, then killed
    QProcess::ExitStatus how = QProcess::CrashExit;
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline QByteArray FirstLine(const QByteArray& text)
{
    const qsizetype end = text.indexOf('\n');
    return end < 0 ? text : text.left(end);
}

inline Finished RunToEnd(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment = NoDisplayEnvironment(), int ms = 15000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Finished result;
    if (!process.waitForStarted(5000))
        return result;
    process.closeWriteChannel();
    result.ended = process.waitForFinished(ms);
    if (!result.ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.how = process.exitStatus();
    result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// A working folder: the three files and the log folder "Adatok", the devices
// all on 127.0.0.1 at `port`, one per community.
inline void PrepareWorkingFolder(const QString& folder, quint16 port, std::initializer_list<const char*> communities,
                                 int periodSeconds = 1)
{
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Adatok")));
    QByteArray devices;
    for (const char* community : communities)
        devices += QByteArray("127.0.0.1;") + community + ";" + QByteArray::number(port) + "\r\n";
    WriteFile(QDir(folder).filePath("ip.ini"), devices);
    WriteFile(QDir(folder).filePath("caption.ini"), "Eszk\xC3\xB6z;1;2;3;4;5;6;7;8;9;10;11;12;\xC3\x81llapot\r\n");
    WriteFile(QDir(folder).filePath("config.ini"), QByteArray::number(periodSeconds) + "\r\n");
}

// The bytes of every log file in the folder's "Adatok", in name order.
inline QByteArray LogBytes(const QString& folder)
{
    QByteArray all;
    const QDir logs(QDir(folder).filePath(QStringLiteral("Adatok")));
    // The day files only: the measurement database lies beside them.
    for (const QString& name : logs.entryList({QStringLiteral("*txt")}, QDir::Files, QDir::Name))
        all += ReadFile(logs.filePath(name));
    return all;
}

// Waits until the log holds at least `lines` CR LF-ended lines (the header
// and the empty line count) or the process ends; true when they are there.
inline bool WaitForLogLines(const QString& folder, int lines, QProcess& process, int ms = 20000)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (LogBytes(folder).count("\r\n") >= lines)
            return true;
        if (process.state() == QProcess::NotRunning || process.waitForFinished(5))
            return LogBytes(folder).count("\r\n") >= lines;
    }
    return false;
}
