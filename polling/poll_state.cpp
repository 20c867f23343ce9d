/*
 * Finishes error texts for display: "failed" gains a full stop, while "failed!" and an empty text
 * stay as they are.
 */
#include "polling/poll_state.h"

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}
