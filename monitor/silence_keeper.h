#pragma once

#include "alarm/silences.h"
#include "core/clock.h"
#include "core/path_bytes.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

// The maintenance silences of a running monitor: started and ended by the
// window, the page and the command line, kept in the working folder so a
// restart keeps them, and ended by themselves once their time has passed
// (on the wall clock, checked whenever the monitor wakes).
class SilenceKeeper final : public QObject {
    Q_OBJECT
public:
    SilenceKeeper(PathBytes folder, const Clock& wall, QObject* parent = nullptr);

    // Reads the silences kept from an earlier run; those that ended
    // meanwhile are told by Ended.
    void load();
    // Starts (or replaces) a device's silence (empty host: every device's)
    // for `seconds` from now.
    void start(const QString& host, qint64 seconds, const QString& who, const QString& reason);
    // Ends a silence before its time; false when there was none.
    bool end(const QString& host, const QString& who);
    // Ends those whose time has come.
    void expire();
    // The silence covering the device's alarms now, if any.
    std::optional<Silence> covering(const QString& host) const;
    const std::vector<Silence>& all() const { return list_.all(); }

signals:
    void started(const Silence& silence);
    // who: whoever ended it; empty when its time was up.
    void ended(const Silence& silence, const QString& who);
    // A silence could not be kept in the working folder: the file and cause.
    void saveFailed(const QString& text);
    void changed();

private:
    void save();

    PathBytes folder_;
    const Clock& wall_;
    SilenceList list_;
    bool saveFailed_ = false;
};
