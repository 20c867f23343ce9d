#pragma once

#include "core/app_error.h"

#include <QString>

// A failed log file operation. The failure message names it "EInOutError",
// the class name users of the Windows version know from its file errors,
// and the text says what went wrong in the words of that version's table.
class LogError : public AppError {
public:
    LogError(int code, QString message, int systemError = 0)
        : AppError(std::move(message)), code_(code), systemError_(systemError)
    {
    }
    int code() const noexcept { return code_; }
    // The errno the failure came with; 0 when there was none.
    int systemError() const noexcept { return systemError_; }

    static QString className() { return QStringLiteral("EInOutError"); }

private:
    int code_;
    int systemError_;
};

// The code and message for a system error number, chosen by what the error
// means: a missing file, a bad name, too many open files, no access, no room.
// Anything else keeps the system's own number in "I/O error %d".
struct IoErrorText {
    int code;
    QString message;
};
IoErrorText IoErrorFor(int errorNumber);

// The error to raise for a failed call that left errorNumber in errno.
LogError LogErrorFor(int errorNumber);

// What a failed write of the file at `path` means and what to do about it,
// in Hungarian, for the detail shown with the failure message.
QString LogFailureDetail(const QString& path, int systemError);
