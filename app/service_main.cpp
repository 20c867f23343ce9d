// The service program: the monitor without a window (--headless), the
// setting up of a working folder (--init) and the database's CSV
// (--export). It links Qt Core and Network only; the window program hands
// these runs over to it.
#include "app/command_line.h"
#include "app/export_run.h"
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
    if (options.init) {
        const InitOutcome init = InitFolder(options.workingFolder);
        std::fputs(init.text.toLocal8Bit().constData(), init.status == ExitOk ? stdout : stderr);
        return init.status;
    }
    if (options.exportRequest) {
        // No lock: the database is read beside a running monitor.
        const ExportOutcome outcome = RunExport(options.workingFolder, *options.exportRequest);
        if (outcome.status != ExitOk) {
            std::fprintf(stderr, "%s\n", outcome.error.toLocal8Bit().constData());
            return outcome.status;
        }
        std::fwrite(outcome.csv.constData(), 1, std::size_t(outcome.csv.size()), stdout);
        return std::fflush(stdout) == 0 ? ExitOk : ExitFailure;
    }
    // It has no window: without --headless it runs as with it.
    return RunHeadless(argc, argv, options);
}
