#pragma once

#include "web/chart_data.h"
#include "web/status_board.h"

#include <QByteArray>
#include <QString>

// The JSON of the API: every text as the page shows it (ShownText), so a
// device's bytes can never make it invalid.

// GET /api/v1/devices: the headings, every device's row and values, the
// last poll and the countdown.
QByteArray DevicesJson(const StatusBoard& board);

// GET /api/v1/devices/{line}/history: the device's chart; a line with
// alarm limits carries them: "limits": {"critical": {"low", "high"},
// "warning": {"low", "high"}}, each bound only where it is set.
QByteArray HistoryJson(int line, qint64 fromMs, qint64 toMs, const ChartData& chart,
                       const std::vector<AlarmLimit>& limits = {});

// {"error": {"status": ..., "message": ...}}
QByteArray ErrorJson(int status, const QString& message);
