#pragma once

#include <QtGlobal>

// Standard error carries the program's own messages only, one line each, so
// Qt's diagnostics (a missing runtime folder, a font fallback) stay out of
// it. A fatal message still ends the program, with its text.
void QuietQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message);
