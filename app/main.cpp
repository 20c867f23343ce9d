#include "app/clock.h"
#include "app/main_window.h"
#include "app/message_prompter.h"
#include "app/monitor_state.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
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
