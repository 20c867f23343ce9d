#include "app/clock.h"
#include "app/main_window.h"
#include "app/message_prompter.h"
#include "app/monitor_state.h"

#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace {

// Standard error carries the program's own messages only, one line each, so
// Qt's diagnostics (a missing runtime folder, a font fallback) stay out of it.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::abort();
    }
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietQtMessages);
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);

    MonitorState state;
    QtMessagePrompter prompter;
    SystemClock clock;
    // The configuration files and the log folder are found in the folder the
    // program was started in.
    Form1 form(state, prompter, clock, QDir::currentPath());
    Form2 settings(form.font());

    form.show();
    return QApplication::exec();
}
