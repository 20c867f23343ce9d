/*
 * Polls a single device once over a channel and engine of its own and turns what the engine
 * signals into a ProbeResult. Starting a probe builds a Session; the engine's row and turn signals
 * fill its optional fields, and the end of the poll judges the outcome from them. NameWatch can
 * cut this short when the device gives no name. Both ways end in finish, which marks the probe
 * done so that a later end is ignored, and tells the result from a queued call. Each probe has a
 * number, and a call that carries an older number does nothing.
 */
#include "monitor/device_probe.h"

#include "core/hungarian_number.h"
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

    void ask(int device, QueryKind kind, const Text& host, const Text& community, const QByteArray& oid, int port,
             Done done) override
    {
        // Only the name request is watched; the model and every other request go straight through
        // with their own callback.
        if (oid != NameOid) {
            inner_.ask(device, kind, host, community, oid, port, std::move(done));
            return;
        }
        // An empty name without an error ends the probe, and done is then not called, so the
        // engine gets no answer to go on from. A reply with an error is passed on, since it has to
        // end as Failed and not as Silent. The callback holds this, so the watch must outlive the
        // requests of the inner channel.
        inner_.ask(device, kind, host, community, oid, port, [this, done = std::move(done)](const QueryReply& reply) {
            if (!reply.error && reply.value == NoValue)
                silent_();
            else
                done(reply);
        });
    }
    void cancel(int device) override { inner_.cancel(device); }
    void beginPoll() override { inner_.beginPoll(); }
    void shutdown() override { inner_.shutdown(); }

private:
    DeviceQueries& inner_;
    std::function<void()> silent_;
};

// One probe's channel and engine; the engine goes first, it cancels its
// requests on the way out.
struct DeviceProbe::Session {
    // The order of the members is part of the design: the watch refers to devices and the engine
    // to the watch, so each is declared after what it uses and destroyed before it.
    Session(const Clock& clock, std::function<void()> silent) : watch(devices, std::move(silent)), engine(watch, clock) {}

    SnmpDevices devices;
    NameWatch watch;
    PollEngine engine;
    std::optional<GridRow> row;
    std::optional<DeviceTurn> turn;
    std::optional<QString> error;
    QString cause;
    QString remedy;
};

namespace {

// "a 16100-as porton"; a port that is no number is named as written.
QString OnPort(const QString& port)
{
    // The number is needed twice, for the article before it and the suffix after it. A port such
    // as "abc" fails the conversion and takes the neutral article "a(z)".
    bool number = false;
    const quint64 value = port.toULongLong(&number);
    if (!number)
        return QStringLiteral("a(z) „%1” porton").arg(port);
    return QStringLiteral("%1 %2 porton").arg(ArticleFor(value), WithAdjectiveSuffix(value));
}

QString GenerationText(const QString& generation)
{
    if (generation == QLatin1String("new"))
        return QStringLiteral("új");
    if (generation == QLatin1String("old"))
        return QStringLiteral("régi");
    return generation;
}

} // namespace

QString ProbeResult::summary() const
{
    switch (outcome) {
    case Outcome::Thermometer: {
        QStringList cells;
        // Empty cells are left out, so the texts "a", "" and "b" become "a | b" with no gap
        // between two separators.
        for (const Text& text : row.texts)
            if (!text.isEmpty())
                cells << DisplayText(text);
        // All values go in with one arg call, which replaces the markers in a single pass: a "%1"
        // inside a device's own name stays as text.
        return QStringLiteral("Dravon5 hőmérő: %1, %2 (%3 MIB)\n%4")
            .arg(name, model, GenerationText(generation), cells.join(QStringLiteral(" | ")));
    }
    case Outcome::Silent:
        return QStringLiteral("nem válaszol (%1): %2 nem válaszol semmi.\n"
                              "Nézze meg a címet, a portot és a közösséget (community), és hogy az eszköz "
                              "be van-e kapcsolva és elérhető-e a hálózaton.")
            .arg(host, OnPort(port));
    case Outcome::NotThermometer:
        return QStringLiteral("válaszol, de nem Dravon5 hőmérő\nNév: %1, leírás: %2").arg(name, model);
    case Outcome::Failed: {
        QString text = QStringLiteral("hiba: %1").arg(error);
        // Trimmed before the test, so a cause or remedy of blanks alone adds no empty line.
        if (!cause.trimmed().isEmpty())
            text += QStringLiteral("\nOka: ") + cause.trimmed();
        if (!remedy.trimmed().isEmpty())
            text += u'\n' + remedy.trimmed();
        return text;
    }
    }
    return QString();
}

DeviceProbe::DeviceProbe(QObject* parent) : QObject(parent), receiveTimeout_(SnmpDevices::DefaultReceiveTimeout) {}

DeviceProbe::~DeviceProbe() = default;

void DeviceProbe::start(const DeviceAddress& device)
{
    // Dropping the old session ends its engine first. Raising the number below also disarms a
    // result of that probe that is already queued.
    session_.reset();
    done_ = false;
    address_ = device;
    const quint64 probe = ++probe_;
    // The number is captured by value, so the callback can tell whether its own probe is still the
    // current one. The empty ProbeResult stands for Silent, its default outcome.
    session_ = std::make_unique<Session>(clock_, [this, probe] {
        if (probe == probe_ && !done_)
            finish(ProbeResult{});
    });
    Session& session = *session_;
    session.devices.setReceiveTimeout(receiveTimeout_);
    // The probe's turn is told like any other, but it goes nowhere.
    session.engine.setRecordWriter([](const DeviceTurn&) { return true; });
    session.engine.setDevices({device});
    // The slots hold a reference to the session. That is sound because the sender is the session's
    // own engine, which is gone before the fields it writes to.
    connect(&session.engine, &PollEngine::rowReady, this, [&session](int, const GridRow& row) { session.row = row; });
    connect(&session.engine, &PollEngine::recordReady, this, [&session](const DeviceTurn& turn) {
        session.turn = turn;
        if (!turn.error.isEmpty()) {
            session.error = turn.error;
            session.cause = turn.cause;
            session.remedy = turn.remedy;
        }
    });
    connect(&session.engine, &PollEngine::pollFinished, this, &DeviceProbe::onPollFinished);
    session.engine.startPoll();
}

void DeviceProbe::onPollFinished()
{
    // The poll can still end after NameWatch has ended the probe; done_ keeps that from telling a
    // second result.
    if (!session_ || done_)
        return;
    const Session& session = *session_;
    ProbeResult result;
    if (session.turn) {
        result.name = DisplayText(session.turn->readings[0]);
        result.model = DisplayText(session.turn->model);
        result.generation = DisplayText(session.turn->generation);
    }
    // The order decides: an error wins even if the device answered, then comes a missing answer,
    // then an unknown model. A thermometer therefore has a turn, a row and a known model, and only
    // then is the row read.
    if (session.error) {
        result.outcome = ProbeResult::Outcome::Failed;
        result.error = *session.error;
        result.cause = session.cause;
        result.remedy = session.remedy;
    } else if (!session.turn || !session.turn->answered) {
        result.outcome = ProbeResult::Outcome::Silent;
    } else if (!session.row || !session.turn->known) {
        result.outcome = ProbeResult::Outcome::NotThermometer;
    } else {
        result.outcome = ProbeResult::Outcome::Thermometer;
        result.row = *session.row;
    }
    finish(std::move(result));
}

void DeviceProbe::finish(ProbeResult result)
{
    done_ = true;
    result.host = DisplayText(address_.host);
    result.port = DisplayText(address_.port);
    // Told from a later pass of the event loop: the engine and the channel
    // that called here are still on the stack, and whoever is told may
    // start the next probe, which replaces them.
    const quint64 probe = probe_;
    QMetaObject::invokeMethod(
        this,
        [this, probe, result = std::move(result)] {
            // If start ran between the queuing and this call, say with probe 3 queued and probe_
            // now 4, the old result is dropped and the new session is left alone.
            if (probe != probe_)
                return;
            // The session goes before the signal, so a slot that starts the next probe finds
            // nothing of this one.
            session_.reset();
            emit finished(result);
        },
        Qt::QueuedConnection);
}
