#pragma once

#include "core/app_error.h"

#include <QString>

// A failed log file operation. The failure message names it "EInOutError",
// the class name users of the Windows version know from its file errors,
// and the text says what went wrong in the words of that version's table.
class LogError : public AppError {
public:
    LogError(int code, QString message) : AppError(std::move(message)), code_(code) {}
    int code() const noexcept { return code_; }

    static QString className() { return QStringLiteral("EInOutError"); }

private:
    int code_;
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
