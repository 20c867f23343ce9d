// The monitor's commands on single alarms by their id and on maintenance
// silences, kept apart from the poll's machinery.
#include "monitor/monitor.h"

#include "alarm/alarm_command.h"
#include "alarm/alarm_id.h"
#include "alarm/alarm_watch.h"
#include "core/text_encoding.h"
#include "monitor/silence_keeper.h"

#include <QDateTime>

// Resolves the id to a device and sensor and leaves the acknowledging to the overload that takes
// those two. An empty result here means that the id could not be parsed or that no current problem
// belongs to that sensor, so an old id of a closed alarm changes nothing.
std::optional<std::vector<AlarmChange>> Monitor::acknowledgeAlarm(const QString& id, const QString& who,
                                                                  const QString& comment)
{
    const std::optional<AlarmKey> key = AlarmKeyOf(id);
    if (!key)
        return std::nullopt;
    bool open = false;
    for (const AlarmChange& problem : alarmProblems())
        open = open || (problem.device == key->device && problem.sensor == key->sensor);
    if (!open)
        return std::nullopt;
    return acknowledgeAlarm(key->device, key->sensor, who, comment);
}

// The text that silences are matched by, so a silence's host must be spelled exactly as built
// here: host "h" with port "161" gives "h:161", without a port just "h". An index outside the list
// gives an empty text, which in a silence stands for every device.
QString Monitor::deviceKey(int device) const
{
    if (device < 0 || device >= int(config_.devices.size()))
        return QString();
    // Devices behind one address differ by their port.
    const DeviceAddress& address = config_.devices[std::size_t(device)];
    return address.port.isEmpty() ? DisplayText(address.host)
                                  : DisplayText(address.host) + QLatin1Char(':') + DisplayText(address.port);
}

// Gives -1 both for a silence of every device and for one whose device is no longer in the
// configuration.
int Monitor::silencedDevice(const Silence& silence) const
{
    for (int device = 0; device < int(config_.devices.size()); ++device) {
        if (!silence.host.isEmpty() && deviceKey(device) == silence.host)
            return device;
    }
    return -1;
}

// Creates the keeper and ties its signals to the event log, the warnings and the held-back alarms.
// The other silence methods use silences_ unchecked, so this has to run before them, and before
// the keeper's load(), which may already tell of ended silences.
void Monitor::makeSilences()
{
    silences_ = std::make_unique<SilenceKeeper>(folder_, wall_);
    // The event names the device as every other event does.
    const auto describe = [this](const Silence& silence, StoredEvent& event) {
        const int device = silencedDevice(silence);
        // The index counts from 0, and -1 leaves the host and name unset.
        event.line = device;
        if (device < 0)
            return;
        event.host = DisplayText(config_.devices[std::size_t(device)].host);
        // lastTurns_ is indexed like config_.devices and must be as long. The first reading serves
        // as the name only if the device answered in its last turn.
        const DeviceTurn& turn = lastTurns_[std::size_t(device)];
        event.name = turn.answered ? DisplayText(turn.readings[0]) : QString();
    };
    connect(silences_.get(), &SilenceKeeper::started, this, [this, describe](const Silence& silence) {
        StoredEvent event;
        event.kind = QStringLiteral("silence_started");
        describe(silence, event);
        event.who = silence.who;
        event.text = QStringLiteral("%1 (eddig: %2)")
                         .arg(silence.reason, QDateTime::fromSecsSinceEpoch(silence.until)
                                                  .toString(QStringLiteral("yyyy.MM.dd. HH:mm")));
        recordEvent(event);
    });
    connect(silences_.get(), &SilenceKeeper::ended, this, [this, describe](const Silence& silence, const QString& who) {
        StoredEvent event;
        event.kind = QStringLiteral("silence_ended");
        describe(silence, event);
        event.who = who;
        // An empty who means that the time ran out, so a caller ending a silence by hand must pass
        // a name, or the event will read as an expiry.
        event.text = who.isEmpty() ? QStringLiteral("lejárt: %1").arg(silence.reason) : silence.reason;
        recordEvent(event);
        // The keeper has already dropped this silence from its list, so sendOut() is no longer
        // held back by it.
        onSilenceEnded(silence, who);
    });
    connect(silences_.get(), &SilenceKeeper::saveFailed, this,
            [this](const QString& text) { emit warning(text, QString()); });
    connect(silences_.get(), &SilenceKeeper::changed, this, &Monitor::silencesChanged);
}

// Requests go before the expiry: a new silence for a device whose old one has just run out
// replaces it before expire() can announce its end and send out the standing alarms.
void Monitor::checkSilences()
{
    for (const SilenceRequest& request : TakeSilenceRequests(folder_)) {
        // A length of zero or less is a request to end the silence.
        const std::optional<QString> error = request.seconds > 0
                                                 ? silence(request.device, request.seconds, request.who, request.reason)
                                                 : endSilence(request.device, request.who);
        if (error)
            emit warning(QStringLiteral("A parancssorból kért némítás nem állítható be: %1").arg(*error), QString());
    }
    silences_->expire();
}

// Three outcomes must be kept apart: no value when nothing fits, an empty text for every device,
// otherwise the device's key.
std::optional<QString> Monitor::silencedHost(const QString& device) const
{
    const QString asked = device.trimmed();
    if (asked.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0
        || asked.compare(QLatin1String("mind"), Qt::CaseInsensitive) == 0)
        return QString();
    bool number = false;
    const int line = asked.toInt(&number);
    // Lines count from 1: with three devices "2" gives the key of index 1, while "0" and "4" give
    // nothing. A whole number is never tried as an address.
    if (number)
        return line >= 1 && line <= int(config_.devices.size()) ? std::optional<QString>(deviceKey(line - 1))
                                                                : std::nullopt;
    // By its address: host:port, or the host alone when one device has it.
    std::optional<QString> found;
    // A full key wins at once, even after the host alone proved ambiguous. With devices "h:1" and
    // "h:2", asking for "h" first finds "h:1", then the second match turns it into an empty text.
    for (int device = 0; device < int(config_.devices.size()); ++device) {
        if (deviceKey(device) == asked)
            return asked;
        if (DisplayText(config_.devices[std::size_t(device)].host) == asked)
            found = found ? QString() : deviceKey(device);
    }
    // The empty mark must not get out, since callers would take it for every device.
    if (found && found->isEmpty())
        return std::nullopt;   // several devices share the host: its port tells which
    return found;
}

// Returns the error text to show, or no value on success. The silence is stored under the resolved
// key, not under the text the user typed.
std::optional<QString> Monitor::silence(const QString& device, qint64 seconds, const QString& who,
                                        const QString& reason)
{
    const std::optional<QString> host = silencedHost(device);
    if (!host)
        return QStringLiteral("nincs ilyen eszköz az ip.ini fájlban: %1 (a sor száma 1-től, a címe vagy \"all\")")
            .arg(device);
    if (seconds <= 0)
        return QStringLiteral("a némítás hossza legyen több 0 másodpercnél");
    silences_->start(*host, seconds, who, reason);
    return std::nullopt;
}

std::optional<QString> Monitor::endSilence(const QString& device, const QString& who)
{
    const std::optional<QString> host = silencedHost(device);
    if (!host)
        return QStringLiteral("nincs ilyen eszköz az ip.ini fájlban: %1").arg(device);
    if (!silences_->end(*host, who))
        return QStringLiteral("ennek az eszköznek nincs némítása: %1").arg(device);
    return std::nullopt;
}

std::vector<Silence> Monitor::silences() const
{
    return silences_->all();
}

std::optional<Silence> Monitor::silenceOf(int device) const
{
    return silences_->covering(deviceKey(device));
}

bool Monitor::isSilenced(const AlarmChange& change) const
{
    return silences_->covering(deviceKey(change.device)).has_value();
}

// The one gate for notifications and the alarm command. A silenced change is dropped, not queued;
// onSilenceEnded() later works from the problems still open, so one that came and went during the
// silence is never sent from there.
void Monitor::sendOut(const AlarmChange& change)
{
    if (isSilenced(change))
        return;
    if (notifier_ && notifier_->hasChannels())
        notifier_->notify(AlarmNotification(change, origin_));
    if (alarmCommand_)
        alarmCommand_->run(change);
}

void Monitor::onSilenceEnded(const Silence& silence, const QString& /*who*/)
{
    // What went wrong during the maintenance and still stands goes out now:
    // nobody has been told of it, and nothing else would tell until a
    // reminder, if one is set at all.
    for (const AlarmChange& problem : alarmProblems()) {
        // An empty host lets every device's problems through, but sendOut() still holds back those
        // covered by another silence.
        if (problem.acknowledged || (!silence.host.isEmpty() && deviceKey(problem.device) != silence.host))
            continue;
        sendOut(problem);
    }
}
