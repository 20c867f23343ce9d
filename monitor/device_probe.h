#pragma once

#include "config/monitor_config.h"
#include "core/clock.h"
#include "polling/grid_row.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// What asking one device once found out.
struct ProbeResult {
    enum class Outcome {
        Thermometer,      // answered, and is one of the known models
        Silent,           // gave no name within the time-out
        NotThermometer,   // answered, but its description names no known model
        Failed,           // the request could not be made or failed (see error)
    };

    Outcome outcome = Outcome::Silent;
    QString name;          // the device's name, as it answered
    QString model;         // the model, or the description of a device that is no thermometer
    QString generation;    // the MIB generation ("old" or "new")
    GridRow row;           // the grid row, as the window would show it (a thermometer only)
    QString error;         // what went wrong (Failed only), as the error box says it
    QString cause;         // why, in Hungarian (Failed only; may be empty)
    QString remedy;        // what to do, in Hungarian (Failed only; may be empty)
    QString host;          // the address asked
    QString port;          // the port asked, as written

    // The outcome in a few lines, in Hungarian, for the device editor. An
    // error's own text is kept as the error box says it, with its cause and
    // remedy after it.
    QString summary() const;
};

// Asks one device once, as a poll would, without touching the polls: it has
// its own channel and its own poll engine over a list of this one device, and
// writes no record. Every probe starts afresh, so a device is recognised from
// its own answers and not from what an earlier probe found.
class DeviceProbe final : public QObject {
    Q_OBJECT

public:
    explicit DeviceProbe(QObject* parent = nullptr);
    ~DeviceProbe() override;

    // How long each request waits for its answer, in ms.
    void setReceiveTimeout(int ms) { receiveTimeout_ = ms; }
    int receiveTimeout() const { return receiveTimeout_; }

    // Asks the device; Finished tells what came of it. A probe still under
    // way is dropped and tells nothing.
    void start(const DeviceAddress& device);
    bool isRunning() const { return session_ != nullptr && !done_; }

signals:
    void finished(const ProbeResult& result);

private:
    struct Session;
    class NameWatch;

    void onPollFinished();
    void finish(ProbeResult result);

    SystemClock clock_;
    int receiveTimeout_;
    std::unique_ptr<Session> session_;
    bool done_ = false;
    quint64 probe_ = 0;   // a finish queued for a dropped probe is not this one's
    DeviceAddress address_;
};
