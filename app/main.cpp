#include "app/program.h"
#include "core/quiet_qt_messages.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv)
{
    qInstallMessageHandler(QuietQtMessages);
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);

    // The configuration files and the log folder are found in the folder the
    // program was started in.
    Program program(QDir::currentPath());
    program.form.show();
    return QApplication::exec();
}
