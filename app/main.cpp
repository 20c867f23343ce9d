#include "app/about_box.h"
#include "app/first_run_setup.h"
#include "app/main_window.h"
#include "app/message_prompter.h"
#include "app/qt_translations.h"
#include "app/second_copy_box.h"
#include "app/service/command_line.h"
#include "app/service/folder_setup.h"
#include "app/service/headless_run.h"
#include "app/service/monitor_program.h"
#include "app/service/service_hand_over.h"
#include "app/session_bus_probe.h"
#include "monitor/monitor.h"

#include <QApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    const ProgramStart start = StartProgram(argc, argv);
    if (!start.options)
        return start.exitStatus;
    const CommandLineOptions& options = *start.options;
    // A run without a window goes to the service program, which maps none
    // of the window's libraries. Should there be none (or should it fail to
    // start), the run goes on here as before.
    if (options.init || options.headless || options.exportRequest || options.testAlert || options.prometheusRules
        || options.silence || options.discoverRequest)
        HandOverToService(argv);
    if (const std::optional<int> status = RunFolderCommand(options))
        return *status;
    if (options.headless)
        return RunHeadless(argc, argv, options);

    // The menu bar stays in the window: a global menu is served over the
    // session bus, and a bus that never answers would hold the window. The
    // bus is asked once, with a time-out, before anything of Qt asks it
    // without one.
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    const std::optional<QString> silentBus = KeepSilentSessionBusAway();
    if (silentBus)
        std::fprintf(stderr, "%s\n", silentBus->toLocal8Bit().constData());
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);
    // Qt's own dialogs and buttons (a file dialog's "Mentés", "Mégse") in
    // the user's language, before any of them is made.
    InstallQtTranslations(app);
    // Ties the window to the desktop entry that starts it.
    QGuiApplication::setDesktopFileName(QStringLiteral("dravon5-checker"));
    QApplication::setWindowIcon(ProgramIcon());

    // One copy per working folder: a second one says which copy holds it
    // and ends before reading or writing anything there.
    MonitorProgram program(options);
    if (!program.mayRun())
        return RefuseSecondCopy(program.refusal());
    Monitor& monitor = program.monitor();
    QtMessagePrompter prompter;
    MainWindow window(monitor, prompter);
    if (silentBus)
        window.setWithoutSessionBus();
    // A folder with none of the configuration files is offered to be set
    // up instead of a failure box for each; the devices are then given in
    // the editor, and the polls start once ip.ini lists one.
    std::unique_ptr<FirstRunSetup> firstRun;
    if (IsUnconfiguredFolder(options.workingFolder)) {
        firstRun = std::make_unique<FirstRunSetup>(monitor, window, prompter);
        QObject::connect(firstRun.get(), &FirstRunSetup::firstRunDone, &window, &MainWindow::openDeviceEditor);
    }
    // SIGHUP reads the files again, as in the service (in a folder being
    // set up: looks for ip.ini); SIGTERM and SIGINT end the window as
    // "Kilépés" does, with status 0, even behind a message box nobody
    // answers; SIGUSR1 acknowledges the alarms.
    program.watchSignals([&window] { window.endBySignal(); },
                         [&monitor, &firstRun] {
                             if (firstRun && firstRun->waitingForDevices())
                                 firstRun->checkDeviceList();
                             else
                                 monitor.reload();
                         });
    // An address that cannot be served on ends the program before anything
    // is read or written.
    if (!program.serve())
        return ExitFailure;
    window.setWebAddress(program.webAddress(), program.webTls());
    if (firstRun) {
        firstRun->offer();
        return QApplication::exec();
    }
    const bool started = monitor.start();
    // A configuration that cannot be taken is told in its boxes, and the
    // program ends once they are answered.
    if (started)
        window.show();
    return QApplication::exec();
}
