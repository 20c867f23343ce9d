#include "app/headless_shell.h"


#include <QCoreApplication>
#include <QTimer>

HeadlessShell::HeadlessShell(QTimer& timer, std::FILE* messages)
    : timer_(timer), messages_(messages)
{
}

void HeadlessShell::WriteLine(const QString& text)
{
    // One message, one line: a journal or a log collector reads line by line.
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::fprintf(messages_, "%s\n", line.toLocal8Bit().constData());
    std::fflush(messages_);
}

void HeadlessShell::ShowMessage(const QString& text, MessageIcon)
{
    WriteLine(text);
    failed_ = true;
    RequestTerminate();
}

void HeadlessShell::ShowDeviceError(const QString& text)
{
    WriteLine(text);
}

void HeadlessShell::SetTimerEnabled(bool enabled)
{
    // Nothing starts the timer again once the program is ending.
    if (enabled && !terminateRequested_)
        timer_.start();
    else if (!enabled)
        timer_.stop();
}

void HeadlessShell::SetClientActive(bool active)
{
    // Each device's channel opens when it is first asked; inactive is the end.
    if (!active && stopPolling_)
        stopPolling_();
}

void HeadlessShell::RequestTerminate()
{
    if (terminateRequested_)
        return;
    terminateRequested_ = true;
    timer_.stop();
    if (stopPolling_)
        stopPolling_();
    // Takes effect in the event loop, which may not have started yet.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void HeadlessShell::ProcessMessages()
{
    QCoreApplication::processEvents();
}
