// The service program: the monitor without a window (--headless), the
// setting up of a working folder (--init), the database's CSV (--export)
// and the Prometheus rules (--prometheus-rules). It links Qt Core and
// Network only; the window program hands these runs over to it.
#include "app/command_line.h"
#include "app/folder_setup.h"
#include "app/headless_run.h"
#include "core/path_bytes.h"
#include "core/quiet_qt_messages.h"
#include "core/write_signals.h"

#include <cstdio>

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietQtMessages);
    IgnoreWriteSignals();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << ArgumentText(QByteArray(argv[i]));
    const CommandLine commandLine = ParseCommandLine(arguments, CurrentFolder(), DataHomeFromEnvironment());
    if (!commandLine.run) {
        std::FILE* out = commandLine.outputToStderr ? stderr : stdout;
        std::fputs(commandLine.output.toLocal8Bit().constData(), out);
        return commandLine.exitStatus;
    }
    const CommandLineOptions& options = commandLine.options;
    if (const std::optional<int> status = RunFolderCommand(options))
        return *status;
    // It has no window: without --headless it runs as with it.
    return RunHeadless(argc, argv, options);
}
