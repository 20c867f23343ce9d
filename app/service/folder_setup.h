#pragma once

#include "core/path_bytes.h"

#include <QByteArray>
#include <QString>

#include <initializer_list>
#include <vector>

// Setting up a working folder that has none of the configuration files: the
// templates it gets, where they come from, and what --init and --headless
// say about such a folder. Needs no application object and no widgets.

inline const QByteArray DeviceListName = QByteArrayLiteral("ip.ini");
inline const QByteArray CaptionsName = QByteArrayLiteral("caption.ini");
inline const QByteArray PeriodName = QByteArrayLiteral("config.ini");
inline const QByteArray DeviceListExampleName = QByteArrayLiteral("ip.ini.pelda");
inline const QByteArray LogFolderName = QByteArrayLiteral("Adatok");

// True when none of ip.ini, caption.ini and config.ini is in the folder, by
// any kind of entry: a folder never set up. A folder with one of them, even
// an unreadable one, is a configuration with faults and is told as such.
bool IsUnconfiguredFolder(const PathBytes& folder);

// The folder the installed templates are read from: share/dravon5-checker
// below the prefix the running program is installed under (in bin, or in
// libexec/dravon5-checker for the service program).
PathBytes InstalledTemplateFolder();

// A template's bytes (caption.ini, config.ini or ip.ini.pelda): the
// installed copy where it can be read, the copy built into the program
// otherwise (a build tree, or a package whose copy went missing).
QByteArray TemplateBytes(const QByteArray& name);
// The built-in copy alone.
QByteArray BuiltInTemplateBytes(const QByteArray& name);

// What became of one file or folder of the setup.
struct SetupStep {
    enum class Outcome { Written, Kept, Failed };
    QByteArray name;
    Outcome outcome = Outcome::Failed;
    QString error;   // the system's reason, when it failed
};

// Writes each named template into the folder where no entry of that name
// is; an existing one is never replaced, not even one made at the same
// moment by someone else. Stops at the first failure.
std::vector<SetupStep> WriteTemplates(const PathBytes& folder, std::initializer_list<QByteArray> names);

// Makes the folder's "Adatok" for the daily logs.
SetupStep MakeDataFolder(const PathBytes& folder);

// The one line --headless writes for a folder never set up.
QString UnconfiguredFolderLine(const PathBytes& folder);

// --init: caption.ini, config.ini and Adatok where they are missing, and
// the commented ip.ini.pelda next to a missing ip.ini. `text` tells, a line
// each, what was written and what was kept; status is ExitOk, or
// ExitFailure when something could not be written.
struct InitOutcome {
    int status = 0;
    QString text;
};
InitOutcome InitFolder(const PathBytes& folder);
