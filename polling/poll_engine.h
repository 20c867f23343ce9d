#pragma once

#include "core/app_shell.h"
#include "core/cell_grid.h"
#include "core/clock.h"
#include "core/device_queries.h"
#include "core/device_turn.h"
#include "core/log_step.h"
#include "core/monitor_state.h"
#include "polling/poll_state.h"
#include "polling/sensor_readout.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QString>

#include <optional>
#include <span>
#include <vector>

// The timer-driven poll over all configured devices, every device at once.
// When the countdown ends every device's turn starts together; within a turn
// the requests go out one after another, as they always did: name,
// description, object identifier, then the model's readout, each waiting for
// its answer (or the time-out) before the next is sent. The answers come
// through the event loop; nothing here waits or runs a loop of its own.
//
// A device's row is written as soon as its turn ends. Its record is written
// once every earlier device's record is, so the log reads as a poll of one
// device after another would have written it. The poll ends with the last
// record; the countdown then starts again.
//
// The window calls Timer1Timer on every tick of its one-second timer and Stop
// when the program ends.
class PollEngine final : public QObject {
    Q_OBJECT

public:
    PollEngine(MonitorState& state, DeviceQueries& queries, CellGrid& grid, AppShell& shell, LogStep& log,
               const Clock* clock = nullptr, QObject* parent = nullptr);
    ~PollEngine() override;

    void Timer1Timer();
    // The program is ending: the poll under way stops where it is and
    // nothing more is sent.
    void Stop();

    PollState State() const { return pollState_; }
    bool IsPolling() const { return pollState_ == PollState::Polling; }

signals:
    // The countdown has ended and every device's turn starts now.
    void PollStarted();
    // The device's row has been written.
    void RowReady(int device);
    // The device's turn is on disk (or has no record to write) and its turn
    // is over; `turn` says what it produced.
    void RecordReady(const DeviceTurn& turn);
    // An error ended the device's turn; text is the error box's text. The
    // window and the headless monitor show it through this signal alone.
    void DeviceError(int device, const QString& text);
    // The last record of the poll is written; the countdown starts again.
    void PollFinished(const QDateTime& at);

private:
    enum class Step { Name, Description, ObjectId, Readout };

    struct Turn {
        int device = 0;
        Step step = Step::Name;
        ReadingSlots readings{};
        Text description;
        Text model;
        Text generation;
        std::span<const SensorEntry> entries;
        std::size_t next = 0;        // readout entry being asked
        bool answered = false;
        bool over = false;           // nothing more is asked
        bool ended = false;          // the row is written
        std::optional<QString> error;
    };

    void StartPoll();
    void AskNext(Turn& turn);
    void OnReply(int device, quint64 poll, const QueryReply& reply);
    void Recognised(Turn& turn, const Text& objectId);
    // The turn is over: its row is written on a later pass of the event loop.
    void EndTurn(Turn& turn);
    void FailTurn(Turn& turn, const QString& message);
    void WriteRow(Turn& turn);
    // Writes one waiting row, or else the next record if its turn's row is
    // written, and comes back on the next pass while there is more.
    void Pace();
    // Makes the shared state describe the device the steps are about to
    // handle, as the steps read it from there.
    void Select(const Turn& turn);
    // Writes the next record; false when the write failed.
    bool WriteRecord();
    void EndPoll();
    QDateTime Now() const;

    MonitorState& state_;
    DeviceQueries& queries_;
    CellGrid& grid_;
    AppShell& shell_;
    LogStep& log_;
    const Clock* clock_;
    PollState pollState_ = PollState::Counting;

    std::vector<Turn> turns_;
    std::size_t nextRecord_ = 0;
    quint64 poll_ = 0;              // replies to an earlier poll are not this one's
    std::vector<int> rowsWaiting_;   // devices whose turn is over, in the order they ended
    QTimer pace_;
    bool pacing_ = false;
};
