/*
 * Sets one disposition for SIGPIPE and SIGXFSZ alike through SetAction, so ignoring and restoring
 * cover the same two signals.
 */
#include "core/write_signals.h"

#include <csignal>
#include <initializer_list>

namespace {

void SetAction(void (*action)(int))
{
    struct sigaction disposition {};
    disposition.sa_handler = action;
    sigemptyset(&disposition.sa_mask);
    for (const int number : {SIGPIPE, SIGXFSZ})
        ::sigaction(number, &disposition, nullptr);
}

} // namespace

void IgnoreWriteSignals()
{
    SetAction(SIG_IGN);
}

void RestoreWriteSignals()
{
    SetAction(SIG_DFL);
}
