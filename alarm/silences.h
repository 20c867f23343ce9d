#pragma once

#include "core/path_bytes.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// A maintenance silence: while it lasts, a device's alarms (or every
// device's) are judged, shown and kept in the event history as ever, but
// nobody is sent them. It ends by itself at `until`.
struct Silence {
    QString host;        // the device's host as ip.ini names it; empty: every device
    qint64 from = 0;     // seconds since the epoch
    qint64 until = 0;
    QString who;
    QString reason;

    bool operator==(const Silence&) const = default;
};

// The silences of the moment, one per device and one for all at most.
class SilenceList {
public:
    // Starts a silence, or replaces the one of the same device.
    void set(const Silence& silence);
    // Ends the device's silence (empty host: the one for all); it is
    // returned when there was one.
    std::optional<Silence> end(const QString& host);
    // Removes and returns the silences whose end has come by now.
    std::vector<Silence> expire(qint64 now);
    // The silence covering the device now (its own, else the one for all);
    // nothing when its alarms go out.
    const Silence* covering(const QString& host, qint64 now) const;
    const std::vector<Silence>& all() const { return silences_; }
    void replace(std::vector<Silence> silences) { silences_ = std::move(silences); }

private:
    std::vector<Silence> silences_;
};

// The silences as the working folder keeps them (nemitasok.json), so a
// restart keeps them; and back. Unreadable entries are left out.
QByteArray SilencesJson(const std::vector<Silence>& silences);
std::vector<Silence> SilencesFromJson(const QByteArray& json);

// The file that keeps the silences across restarts.
PathBytes SilenceFile(const PathBytes& folder);

// What the command line asks of a running monitor: a silence for a device
// ("all", its line in ip.ini or its host) of `seconds` (0: the silence ends).
struct SilenceRequest {
    QString device;
    qint64 seconds = 0;
    QString reason;
    QString who;

    bool operator==(const SilenceRequest&) const = default;
};

// Leaves the request in the working folder as a file of its own
// (nemitas-*.keres), which the monitor takes at its next poll; nothing on
// success, else the system's description of the failure.
std::optional<QString> LeaveSilenceRequest(const PathBytes& folder, const SilenceRequest& request);
// Takes (reads and removes) the requests waiting in the folder, oldest first.
std::vector<SilenceRequest> TakeSilenceRequests(const PathBytes& folder);

// "90" (seconds), "30s", "45m", "2h", "1d", "1h30m"; nothing for anything
// else or a length of more than a year.
std::optional<qint64> ParseSilenceLength(const QString& text);
