#pragma once

#include "config/device_names.h"

#include "monitor/device_status.h"

#include <QString>

// How urgent a line on standard error is, as the journal ranks it.
enum class LinePriority { Error = 3, Warning = 4, Info = 6 };

// Whether standard error goes to the journal: systemd names the stream it
// gives a service in JOURNAL_STREAM ("device:inode"), and it is that one
// when standard error is the same file.
bool StandardErrorIsJournal();

// Lines on standard error, one message a line: a journal or a log collector
// reads line by line. To the journal each line starts with its priority
// ("<3>", "<4>", "<6>"), which the journal takes as the line's priority.
class StandardErrorLines {
public:
    explicit StandardErrorLines(bool toJournal) : toJournal_(toJournal) {}

    // The message's line, then its detail's lines indented under it, each
    // with the message's priority.
    void write(LinePriority priority, const QString& text, const QString& detail = QString()) const;
    // The line as written, without its line end.
    QString line(LinePriority priority, const QString& text) const;

private:
    bool toJournal_;
};

// The line told when the monitor has started: its folder, its devices, its
// period and where its metrics are served.
QString StartLine(const MonitorStart& start);

// The line told when a reload took the files: "Újraolvasva: 5 eszköz,
// 12 határ".
QString ReloadedLine(int devices, int limits);

// A device's new state as a line: which device (its line in "ip.ini" and
// its host), and what it does now.
QString StatusLine(const DeviceStatus& status);
LinePriority PriorityOf(const DeviceStatus& status);

// A notification that finally failed, on one line: its channel, its server
// and why (a journal shows each line alone).
QString NotificationFailedLine(const QString& channel, const QString& server, const QString& cause);

// An attempt that failed for a reason that may pass, and when the next is.
QString NotificationRetryLine(const QString& channel, const QString& server, const QString& cause, int delayMs);

// Which device a grid row shows, for its tooltip: "ip.ini 2. sor, 10.0.0.5".
QString DeviceWhere(int device, const QByteArray& host);
// What the user calls the device and where it stands, for the grid's
// tooltip, a line each ("Név: Szerverterem A", "Hely: 3. rack"), ending in
// a line break; empty when neither is given.
QString LabelLines(const DeviceLabel& label);
// A device's state in a few words, for the grid's tooltip.
QString StateText(const DeviceStatus& status);
