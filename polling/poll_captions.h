#pragma once

#include "core/app_shell.h"
#include "core/monitor_state.h"

#include <QString>

// The window captions of the poll: the countdown between polls and the one
// shown while a poll runs.
inline const QString CountdownPrefix = QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3    Következő lekérdezés: ");
inline const QString CountdownSuffix = QStringLiteral(" mp");
inline const QString PollCaption = QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3     Lekérdezés Folyamatban.. ");

// One tick of the countdown: counted, shown in the caption, and true when the
// poll is due.
inline bool CountDownTick(MonitorState& state, AppShell& shell)
{
    ++state.TickCount;
    const qint64 secondsLeft = qint64(state.PollPeriodTicks) - state.TickCount;
    shell.SetCaption(CountdownPrefix + QString::number(secondsLeft) + CountdownSuffix);
    return state.TickCount >= state.PollPeriodTicks;
}
