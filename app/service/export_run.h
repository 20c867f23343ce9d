#pragma once

#include "app/service/command_line.h"
#include "core/path_bytes.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

// What --export gives: the CSV for standard output, or the message for
// standard error, and the exit status.
struct ExportOutcome {
    int status = ExitOk;
    QByteArray csv;
    QString error;
};

// Reads the working folder's measurement database (while a monitor may
// write it) and makes the CSV the request asks for.
ExportOutcome RunExport(const PathBytes& workingFolder, const ExportRequest& request,
                        const QLocale& locale = QLocale::system());
