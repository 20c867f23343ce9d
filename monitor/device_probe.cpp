#include "monitor/device_probe.h"

#include "core/text_encoding.h"
#include "polling/device_identification.h"
#include "polling/device_models.h"
#include "polling/poll_engine.h"
#include "snmp/snmp_devices.h"

#include <QStringList>

#include <vector>

// Stands between the engine and the channel. A device that gives no name is
// shown as silent whatever it answers next, so the probe ends there instead
// of waiting out the description and identifier requests as well.
class DeviceProbe::NameWatch final : public DeviceQueries {
public:
    NameWatch(DeviceQueries& inner, std::function<void()> silent) : inner_(inner), silent_(std::move(silent)) {}

    void Ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
             Done done) override
    {
        if (oid != NameOid) {
            inner_.Ask(device, kind, host, community, oid, port, std::move(done));
            return;
        }
        inner_.Ask(device, kind, host, community, oid, port, [this, done = std::move(done)](const QueryReply& reply) {
            if (!reply.error && reply.value == NoValue)
                silent_();
            else
                done(reply);
        });
    }
    void Cancel(int device) override { inner_.Cancel(device); }
    void BeginPoll() override { inner_.BeginPoll(); }
    void Shutdown() override { inner_.Shutdown(); }

private:
    DeviceQueries& inner_;
    std::function<void()> silent_;
};

// One probe's channel and engine; the engine goes first, it cancels its
// requests on the way out.
struct DeviceProbe::Session {
    Session(const Clock& clock, std::function<void()> silent) : watch(devices, std::move(silent)), engine(watch, clock) {}

    SnmpDevices devices;
    NameWatch watch;
    PollEngine engine;
    std::optional<GridRow> row;
    std::optional<DeviceTurn> turn;
    std::optional<QString> error;
};

QString ProbeResult::Summary() const
{
    switch (outcome) {
    case Outcome::Thermometer: {
        QStringList cells;
        for (const Text& text : row.texts)
            if (!text.isEmpty())
                cells << DisplayText(text);
        return QStringLiteral("Dravon5 hőmérő: %1, %2 (MIB: %3)\n%4")
            .arg(name, model, generation, cells.join(QStringLiteral(" | ")));
    }
    case Outcome::Silent:
        return QStringLiteral("nem válaszol — rossz közösség (community) vagy cím?");
    case Outcome::NotThermometer:
        return QStringLiteral("válaszol, de nem Dravon5 hőmérő\nNév: %1, leírás: %2").arg(name, model);
    case Outcome::Failed:
        return QStringLiteral("hiba: %1").arg(error);
    }
    return QString();
}

DeviceProbe::DeviceProbe(QObject* parent) : QObject(parent), receiveTimeout_(SnmpDevices::DefaultReceiveTimeout) {}

DeviceProbe::~DeviceProbe() = default;

void DeviceProbe::Start(const DeviceAddress& device)
{
    session_.reset();
    done_ = false;
    const quint64 probe = ++probe_;
    session_ = std::make_unique<Session>(clock_, [this, probe] {
        if (probe == probe_ && !done_)
            Finish(ProbeResult{});
    });
    Session& session = *session_;
    session.devices.SetReceiveTimeout(receiveTimeout_);
    // The probe's turn is told like any other, but it goes nowhere.
    session.engine.SetRecordWriter([](const DeviceTurn&) { return true; });
    session.engine.SetDevices({device});
    connect(&session.engine, &PollEngine::RowReady, this, [&session](int, const GridRow& row) { session.row = row; });
    connect(&session.engine, &PollEngine::RecordReady, this, [&session](const DeviceTurn& turn) {
        session.turn = turn;
        if (!turn.error.isEmpty())
            session.error = turn.error;
    });
    connect(&session.engine, &PollEngine::PollFinished, this, &DeviceProbe::OnPollFinished);
    session.engine.StartPoll();
}

void DeviceProbe::OnPollFinished()
{
    if (!session_ || done_)
        return;
    const Session& session = *session_;
    ProbeResult result;
    if (session.turn) {
        result.name = DisplayText(session.turn->readings[0]);
        result.model = DisplayText(session.turn->model);
        result.generation = DisplayText(session.turn->generation);
    }
    if (session.error) {
        result.outcome = ProbeResult::Outcome::Failed;
        result.error = *session.error;
    } else if (!session.turn || !session.turn->answered) {
        result.outcome = ProbeResult::Outcome::Silent;
    } else if (!session.row || !session.turn->known) {
        result.outcome = ProbeResult::Outcome::NotThermometer;
    } else {
        result.outcome = ProbeResult::Outcome::Thermometer;
        result.row = *session.row;
    }
    Finish(std::move(result));
}

void DeviceProbe::Finish(ProbeResult result)
{
    done_ = true;
    // Told from a later pass of the event loop: the engine and the channel
    // that called here are still on the stack, and whoever is told may
    // start the next probe, which replaces them.
    const quint64 probe = probe_;
    QMetaObject::invokeMethod(
        this,
        [this, probe, result = std::move(result)] {
            if (probe != probe_)
                return;
            session_.reset();
            emit Finished(result);
        },
        Qt::QueuedConnection);
}
