#pragma once

#include "web/status_board.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The status page's first paint: plain HTML holding the whole grid as the
// window shows it, the last poll's time and the countdown, readable with
// scripts off (it then reloads itself twice a minute). Its script
// (/assets/status.js) keeps it up to date from /api/v1/devices and draws
// the chart. Every text in it is escaped; it loads only the program's own
// files.
QByteArray StatusPageHtml(const StatusBoard& board);
// The page's title and heading: the monitor's name, when it has one, and
// the program's.
QString PageTitle(const QString& monitorName);

// "Utolsó lekérdezés: 2024.03.01. 12:00:05", or that none has ended yet.
QString LastPollText(const QDateTime& at);
// "Következő lekérdezés: 12 mp múlva", or that one is under way.
QString CountdownText(bool polling, qint64 secondsLeft);
