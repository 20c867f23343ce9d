#pragma once

#include <QString>

#include <exception>

// An error that leaves a step and is reported where the program catches it:
// a port text that is not a number, a reading that is not a number, a socket
// error. The message is shown to the user as it stands.
class AppError : public std::exception {
public:
    explicit AppError(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};
