/*
 * Keeps the list of running silences, turns it into JSON and back, passes silence requests between
 * processes as files, and reads lengths such as "2h". LeaveSilenceRequest writes one file per
 * request; TakeSilenceRequests finds it by its name, removes it and checks its content. The list
 * does not look at the clock itself: callers pass the time in, in seconds since the epoch. A
 * silence past its end no longer covers anything, but stays in the list until expire() or another
 * change takes it out.
 */
#include "alarm/silences.h"

#include "config/file_save.h"
#include "core/regular_file.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

#include <dirent.h>
#include <unistd.h>

namespace {

// 366 days, 31,622,400 seconds, so a whole leap year still fits. ParseSilenceLength applies it to
// typed lengths and TakeSilenceRequests to the numbers found in request files.
constexpr qint64 MaxSilenceSeconds = 366LL * 24 * 3600;
constexpr qsizetype MaxFileBytes = 256 * 1024;
const QByteArray RequestPrefix = "nemitas-";
const QByteArray RequestSuffix = ".keres";

// The keys must match those SilencesFromJson reads: a key it does not find becomes an empty text
// or 0 there, without an error.
QJsonObject ObjectOf(const Silence& silence)
{
    return QJsonObject{{QStringLiteral("host"), silence.host},
                       {QStringLiteral("from"), silence.from},
                       {QStringLiteral("until"), silence.until},
                       {QStringLiteral("who"), silence.who},
                       {QStringLiteral("reason"), silence.reason}};
}

}  // namespace

// Ending the host's old silence first keeps the list at one entry per host, the empty host
// included. Pass a silence that does not live in this list, since end() moves the elements before
// the copy is made.
void SilenceList::set(const Silence& silence)
{
    end(silence.host);
    silences_.push_back(silence);
}

std::optional<Silence> SilenceList::end(const QString& host)
{
    const auto found = std::find_if(silences_.begin(), silences_.end(),
                                    [&host](const Silence& silence) { return silence.host == host; });
    if (found == silences_.end())
        return std::nullopt;
    // Copied before the erase, which leaves `found` invalid.
    Silence ended = *found;
    silences_.erase(found);
    return ended;
}

// A silence whose `until` equals `now` has ended, as covering() sees it too. The ended ones come
// back in list order.
std::vector<Silence> SilenceList::expire(qint64 now)
{
    std::vector<Silence> ended;
    std::erase_if(silences_, [&](const Silence& silence) {
        if (silence.until > now)
            return false;
        // Copied while the element is still whole; erase_if moves later ones over it afterwards.
        ended.push_back(silence);
        return true;
    });
    return ended;
}

// The result points into the list, so it holds only until the list next changes. A silence covers
// from `from` up to but not including `until`: 100 to 200 covers second 199 and not 200.
const Silence* SilenceList::covering(const QString& host, qint64 now) const
{
    const Silence* all = nullptr;
    for (const Silence& silence : silences_) {
        if (silence.until <= now || silence.from > now)
            continue;
        if (!host.isEmpty() && silence.host == host)
            return &silence;
        // Remembered rather than returned, since the device's own silence may come later in the
        // list and takes precedence.
        if (silence.host.isEmpty())
            all = &silence;
    }
    return all;
}

QByteArray SilencesJson(const std::vector<Silence>& silences)
{
    QJsonArray array;
    for (const Silence& silence : silences)
        array.append(ObjectOf(silence));
    return QJsonDocument(QJsonObject{{QStringLiteral("silences"), array}}).toJson(QJsonDocument::Indented);
}

std::vector<Silence> SilencesFromJson(const QByteArray& json)
{
    std::vector<Silence> silences;
    // Text that is not JSON, or has no such array, ends up as an empty array and so as no
    // silences; no error is told.
    const QJsonArray array = QJsonDocument::fromJson(json).object().value(QStringLiteral("silences")).toArray();
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        Silence silence;
        silence.host = object.value(QStringLiteral("host")).toString();
        silence.from = object.value(QStringLiteral("from")).toInteger();
        silence.until = object.value(QStringLiteral("until")).toInteger();
        silence.who = object.value(QStringLiteral("who")).toString();
        silence.reason = object.value(QStringLiteral("reason")).toString();
        // A missing or non-numeric end reads as 0 and drops the entry. One whose end has merely
        // passed is kept, for expire() to remove and return.
        if (silence.until > 0)
            silences.push_back(silence);
    }
    return silences;
}

PathBytes SilenceFile(const PathBytes& folder)
{
    return folder.join("nemitasok.json");
}

std::optional<QString> LeaveSilenceRequest(const PathBytes& folder, const SilenceRequest& request)
{
    const QJsonObject object{{QStringLiteral("device"), request.device},
                             {QStringLiteral("seconds"), request.seconds},
                             {QStringLiteral("reason"), request.reason},
                             {QStringLiteral("who"), request.who}};
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Named by the time and the process, so requests left at once by
    // several commands neither collide nor lose their order.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The time is padded to 15 digits so that sorting the names as text sorts them by time:
        // 1700000000000 becomes 001700000000000. The attempt number changes the name when one is
        // taken within the same millisecond.
        const QByteArray name = RequestPrefix
            + QByteArray::number(QDateTime::currentMSecsSinceEpoch()).rightJustified(15, '0') + '-'
            + QByteArray::number(::getpid()) + '-' + QByteArray::number(attempt) + RequestSuffix;
        // Written and Failed both end the loop; any other outcome goes on to the next name.
        const NewFileSave saved = SaveNewFileWhole(folder.join(name), json);
        if (saved.outcome == NewFileSave::Outcome::Written)
            return std::nullopt;
        if (saved.outcome == NewFileSave::Outcome::Failed)
            return saved.error;
    }
    return QStringLiteral("nem sikerült egyedi nevű kérésfájlt létrehozni");
}

// A folder that cannot be opened gives no requests, the same as an empty one.
std::vector<SilenceRequest> TakeSilenceRequests(const PathBytes& folder)
{
    // The names are gathered before anything is removed, so the folder does not change under
    // readdir, and they can be sorted first.
    std::vector<QByteArray> names;
    if (DIR* dir = ::opendir(folder.cStr())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith(RequestPrefix) && name.endsWith(RequestSuffix))
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::vector<SilenceRequest> requests;
    for (const QByteArray& name : names) {
        const PathBytes path = folder.join(name);
        const FileReading file = ReadRegularFile(path, MaxFileBytes);
        // Taken once: a request that cannot be read is not tried again at
        // every poll.
        ::unlink(path.cStr());
        if (file.fault)
            continue;
        const QJsonObject object = QJsonDocument::fromJson(file.bytes).object();
        SilenceRequest request;
        request.device = object.value(QStringLiteral("device")).toString();
        // The default of -1 makes a missing or non-numeric length fail the range check below. A
        // default of 0 would be taken as a request to end the silence.
        request.seconds = object.value(QStringLiteral("seconds")).toInteger(-1);
        request.reason = object.value(QStringLiteral("reason")).toString();
        request.who = object.value(QStringLiteral("who")).toString();
        if (!request.device.isEmpty() && request.seconds >= 0 && request.seconds <= MaxSilenceSeconds)
            requests.push_back(request);
    }
    return requests;
}

std::optional<qint64> ParseSilenceLength(const QString& text)
{
    // Each part is optional but their order is fixed, and the last number may go without its unit:
    // "90" is 90 seconds and "1h30" is 3630, while "30m1h" does not match.
    static const QRegularExpression whole(QStringLiteral("^(?:(\\d+)d)?(?:(\\d+)h)?(?:(\\d+)m)?(?:(\\d+)s?)?$"));
    const QString trimmed = text.trimmed().toLower();
    // The pattern would match an empty text and give 0, which as a request ends a silence.
    if (trimmed.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch match = whole.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 units[] = {24 * 3600, 3600, 60, 1};
    qint64 seconds = 0;
    for (int part = 1; part <= 4; ++part) {
        const QString digits = match.captured(part);
        if (digits.isEmpty())
            continue;
        // Nine digits at most keep the sum far inside 64 bits: 999999999 days are some 8.6e13
        // seconds. The real limit is checked on the sum.
        if (digits.size() > 9)
            return std::nullopt;
        seconds += digits.toLongLong() * units[part - 1];
    }
    if (seconds > MaxSilenceSeconds)
        return std::nullopt;
    return seconds;
}
