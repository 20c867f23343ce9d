/*
 * Drops every Qt message except a fatal one, which it prints before aborting.
 */
#include "core/quiet_qt_messages.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        std::abort();
    }
}
