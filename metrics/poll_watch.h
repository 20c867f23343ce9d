#pragma once

#include <QObject>

class Clock;
class PollMetrics;
class QTimer;

// Tells the metrics of every tick of the poll timer before the timer's own
// handler runs, so a poll that tick starts is timed from its beginning.
class PollTimerWatch final : public QObject {
    Q_OBJECT
public:
    PollTimerWatch(QTimer& timer, PollMetrics& metrics, const Clock& clock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTimer& timer_;
    PollMetrics& metrics_;
    const Clock& clock_;
};
