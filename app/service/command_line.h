#pragma once

#include "alarm/silences.h"

#include "core/path_bytes.h"
#include "http/listen_address.h"
#include "web/web_config.h"

#include <QString>
#include <QStringList>

#include <optional>

// What --export asks for: the readings of a device (or of all) over a
// range, as CSV on standard output.
struct ExportRequest {
    // A line number of ip.ini as the chart lists it ("1"), a host, or
    // host:port; empty for every device.
    QString device;
    qint64 from = 0;   // seconds since the epoch
    qint64 to = 0;
    // --export-events: the event history instead of the readings.
    bool events = false;
};

// What --discover asks for: the thermometers of an address range.
struct DiscoverRequest {
    QString range;   // as given; read by ParseAddressRange
    QByteArray community = "public";
    int port = 161;
};

// What the command line asks for once it has been read. New options add a
// field here and their entry in ParseCommandLine.
struct CommandLineOptions {
    // Where the three configuration files are read and "Adatok" is looked
    // for: an absolute path, in the bytes the system and the command line
    // gave, whatever their encoding.
    PathBytes workingFolder;
    // No window: messages go to standard error, signals end the program.
    bool headless = false;
    // Set the working folder up from the templates (never replacing a
    // file) and end.
    bool init = false;
    // Where the status page and the metrics page are served, when asked
    // for (--web or --metrics).
    std::optional<ListenAddress> metrics;
    // Their TLS and passwords (--web-config), read and checked.
    std::optional<WebConfig> webConfig;
    // Its file, absolute, read again by SIGHUP; empty without one.
    QString webConfigFile;
    // The program run for every alarm change (--on-alarm): an absolute path
    // to an executable file, or empty.
    QString alarmProgram;
    // Writes readings from the database as CSV to standard output and ends.
    std::optional<ExportRequest> exportRequest;
    // Sends a test notification through every channel of beallitasok.ini
    // and ends (--test-alert).
    bool testAlert = false;
    // Leaves a silence request for the monitor running in the working
    // folder and ends (--silence, --for, --reason).
    std::optional<SilenceRequest> silence;
    // Writes riasztas.ini's limits as Prometheus alerting rules (YAML) to
    // standard output and ends.
    bool prometheusRules = false;
    // The monitor's name (--instance-name), checked; empty when not given,
    // and beallitasok.ini may then name it.
    QString instanceName;
    // Searches an address range for thermometers, prints their ip.ini lines
    // and ends (--discover).
    std::optional<DiscoverRequest> discoverRequest;
};

// The outcome of reading the command line: either run with the options, or
// end at once with the status, after printing `output` (to standard output
// or, for a command line that cannot be used, to standard error).
struct CommandLine {
    bool run = false;
    CommandLineOptions options;
    int exitStatus = 0;
    QString output;
    bool outputToStderr = false;
};

// The exit statuses of the program.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailure = 1;   // an error ended a headless monitor, or the
                                        // working folder is missing
inline constexpr int ExitUsage = 2;     // the command line cannot be used

// Reads the program's arguments (the program name first). Needs no
// application object, so it runs before the choice between the window and
// the headless monitor. currentFolder is the default working folder;
// dataHome the per-user data folder (XDG_DATA_HOME or ~/.local/share), under
// which --user-dir puts its folder. The arguments are texts made by
// ArgumentText, so a folder given with bytes that are not UTF-8 keeps them.
// The language of --help and of the usage printed with an error.
enum class HelpLanguage { English, Hungarian };

// Hungarian when the language of messages (LC_ALL, else LC_MESSAGES, else
// LANG, the first that is set) is Hungarian; English otherwise.
HelpLanguage HelpLanguageFromEnvironment();

// now: the time --export's default range ends at (seconds since the epoch).
CommandLine ParseCommandLine(const QStringList& arguments, const PathBytes& currentFolder, const PathBytes& dataHome,
                             HelpLanguage language = HelpLanguageFromEnvironment(), qint64 now = 0);

// A time of --from or --to: ISO 8601 with or without its UTC offset (local
// time without), or a day alone, which stands for its start, or for --to
// its end.
std::optional<qint64> ParseExportTime(const QString& text, bool end);

// An argument of the program as text. Valid UTF-8 is decoded; every other
// byte becomes a code unit of its own that ArgumentBytes turns back into
// that byte, so a path given in another encoding survives the parser.
QString ArgumentText(const QByteArray& argument);
QByteArray ArgumentBytes(const QString& text);

// The per-user data folder: XDG_DATA_HOME when it is an absolute path,
// otherwise ~/.local/share; empty when neither can be told.
PathBytes DataHomeFromEnvironment();

// The folder a desktop user's monitor works in: "dravon5-checker" under the
// per-user data folder.
PathBytes UserWorkingFolder(const PathBytes& dataHome);

// The program's version, from the build.
QString ProgramVersion();
