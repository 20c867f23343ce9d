#pragma once

#include "core/path_bytes.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The monitor's own name, which tells it apart from the other monitors one
// Prometheus, one dashboard or one mailbox hears from: "Szerverterem A".
// It comes from --instance-name or from beallitasok.ini:
//
//   [figyelo]
//   nev=Szerverterem A
//
// The command line wins over the file.

// The settings file the name is read from.
inline constexpr char MonitorSettingsFile[] = "beallitasok.ini";

// The longest name taken, in characters: it goes into every line of the
// metrics page and every alarm's subject.
inline constexpr int MaxMonitorNameLength = 64;

// Why a name cannot be taken, in Hungarian; nothing for a good one. A name
// is 1 to MaxMonitorNameLength characters, with no control characters (a
// line break would end a mail header or a rule file's line early) and no
// blanks at either end.
std::optional<QString> MonitorNameProblem(const QString& name);

// What beallitasok.ini gave: the name (empty when it names none) and, when
// its line could not be taken, the warning that says so.
struct MonitorNameReading {
    QString name;
    std::optional<QString> warning;
};

// Reads "nev" of "[figyelo]" from the file's lines; other sections and a
// missing file give no name. The section and key are matched without
// regard to case, and "[figyelő]" is taken as well.
MonitorNameReading ParseMonitorName(const QList<QByteArray>& lines);
MonitorNameReading ReadMonitorName(const PathBytes& folder);
