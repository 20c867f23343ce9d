// The service program: the monitor without a window (--headless), the
// setting up of a working folder (--init), the database's CSV (--export)
// and the Prometheus rules (--prometheus-rules). It links Qt Core and
// Network only; the window program hands these runs over to it.
#include "app/service/headless_run.h"
#include "app/service/monitor_program.h"

int main(int argc, char** argv)
{
    const ProgramStart start = StartProgram(argc, argv);
    if (!start.options)
        return start.exitStatus;
    const CommandLineOptions& options = *start.options;
    if (const std::optional<int> status = RunFolderCommand(options))
        return *status;
    // It has no window: without --headless it runs as with it.
    return RunHeadless(argc, argv, options);
}
