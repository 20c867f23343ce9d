#pragma once

#include <QString>

// The window captions of the poll: the countdown between polls and the one
// shown while a poll runs.
inline const QString CountdownPrefix = QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3    Következő lekérdezés: ");
inline const QString CountdownSuffix = QStringLiteral(" mp");
inline const QString PollCaption = QString::fromUtf8("Dravon5-2/4/6 checker CSV V2.3     Lekérdezés Folyamatban.. ");
