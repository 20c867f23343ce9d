#pragma once

#include "config/monitor_config.h"
#include "core/clock.h"
#include "core/device_queries.h"
#include "polling/device_identification.h"
#include "polling/device_models.h"
#include "polling/device_turn.h"
#include "polling/grid_row.h"
#include "polling/poll_state.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// One poll over all configured devices, every device at once. Within a
// device's turn the requests go out one after another, as they always did:
// name, description, object identifier, then the model's readout, each
// waiting for its answer (or the time-out) before the next is sent. The
// answers come through the event loop; nothing here waits or runs a loop of
// its own.
//
// A device's row is told as soon as its turn ends. Its record is written
// once every earlier device's record is, so the log reads as a poll of one
// device after another would have written it. The poll ends with the last
// record.
class PollEngine final : public QObject {
    Q_OBJECT

public:
    // Writes a device's record; false when the write failed, which ends the
    // poll at once (whoever writes has told why).
    using RecordWriter = std::function<bool(const DeviceTurn&)>;
    // Writes the records of turns that follow one another, in their order
    // and in as few writes as it can. `written` turns are on disk; when
    // `failed`, the next one's write failed, which ends the poll once the
    // written ones are told (RecordFailed comes then, for whoever writes to
    // tell why).
    struct RecordsWritten {
        std::size_t written = 0;
        bool failed = false;
    };
    using RecordsWriter = std::function<RecordsWritten(std::span<const DeviceTurn>)>;

    PollEngine(DeviceQueries& queries, const Clock& clock, QObject* parent = nullptr);
    ~PollEngine() override;

    // The devices of the next polls (during a poll, of the polls after it).
    // A device whose host and port stay the same keeps what it was
    // recognised as.
    void setDevices(const std::vector<DeviceAddress>& devices);
    const std::vector<DeviceAddress>& devices() const { return devices_; }
    void setRecordWriter(RecordWriter writer);
    void setRecordsWriter(RecordsWriter writer) { writeRecords_ = std::move(writer); }

    // Starts a poll of every device; nothing when one is under way or the
    // engine has stopped.
    void startPoll();
    // The program is ending: the poll under way stops where it is and
    // nothing more is sent.
    void stop();

    PollState state() const { return pollState_; }
    bool isPolling() const { return pollState_ == PollState::Polling; }

signals:
    // Every device's turn starts now.
    void pollStarted();
    // A device's turn is over and this is its row; a device whose
    // description did not come, or a silent one whose description was no
    // thermometer's, tells no row.
    void rowReady(int device, const GridRow& row);
    // The device's turn is on disk (or has no record to write) and is over;
    // `turn` says what it produced: its model's entry, each value's number,
    // and the error that ended it, if one did (the error box's text, with
    // what is wrong and what to do in Hungarian). One signal per turn: whoever
    // shows an error (a box that blocks nothing, a line on standard error)
    // does not hold up the poll; the other devices go on being asked, and
    // the next poll tries this device again.
    void recordReady(const DeviceTurn& turn);
    // A record could not be written: the poll ends (the records before it
    // have been told).
    void recordFailed();
    // The last record of the poll is written.
    void pollFinished(const QDateTime& at);

private:
    enum class Step { Name, Description, ObjectId, Readout };

    struct Turn {
        int device = 0;
        Step step = Step::Name;
        ReadingSlots readings{};
        ReadingNumbers numbers{};
        Text description;
        DeviceIdentity identity;
        const DeviceModel* known = nullptr;   // identity's model in the model table
        std::span<const SensorEntry> entries;
        std::size_t next = 0;        // readout entry being asked
        bool answered = false;
        bool over = false;           // nothing more is asked
        bool ended = false;          // the row is told
        QDateTime endedAt;           // when nothing more was asked
        std::optional<QString> error;
        QString cause;
        QString remedy;
    };

    void askNext(Turn& turn);
    void onReply(int device, quint64 poll, const QueryReply& reply);
    void recognised(Turn& turn, const Text& objectId);
    // What the turn is recognised as: its identity, and the model table's
    // entry of it, looked up here once.
    static void identify(Turn& turn, DeviceIdentity identity);
    // The turn is over: its row is told on a later pass of the event loop.
    void endTurn(Turn& turn);
    // What a silent device's first cell shows: its host, with its port
    // where another device has the same host.
    Text silentLabel(int device) const;
    void failTurn(Turn& turn, const QString& message, const QString& cause = {}, const QString& remedy = {});
    void tellRow(Turn& turn);
    // Tells every waiting row, then writes the records whose turns' rows
    // are told, and comes back on the next pass while there is more.
    void pace();
    // Writes the records that are due, together; false when the poll ended.
    bool writeRecords();
    void endPoll();

    DeviceQueries& queries_;
    const Clock& clock_;
    RecordsWriter writeRecords_;
    PollState pollState_ = PollState::Counting;
    std::vector<DeviceAddress> devices_;
    std::optional<std::vector<DeviceAddress>> pendingDevices_;
    // What each device was last recognised as in this run.
    std::array<DeviceIdentity, MaxDevices> known_{};

    std::vector<Turn> turns_;
    std::size_t nextRecord_ = 0;
    quint64 poll_ = 0;               // replies to an earlier poll are not this one's
    std::vector<int> rowsWaiting_;   // devices whose turn is over, in the order they ended
    QTimer pace_;
    bool pacing_ = false;
};
