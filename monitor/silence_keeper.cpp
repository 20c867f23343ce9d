/*
 * Keeps the list of silences in step with its file and tells listeners what changed. Each change
 * goes the same way: the list first, then the file, then the started or ended signal, and changed
 * last, so a listener already sees the new state. Time is read from the wall clock in whole
 * seconds.
 */
#include "monitor/silence_keeper.h"

#include "config/file_save.h"
#include "core/regular_file.h"

#include <utility>

SilenceKeeper::SilenceKeeper(PathBytes folder, const Clock& wall, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), wall_(wall)
{
}

void SilenceKeeper::load()
{
    const FileReading file = ReadRegularFile(SilenceFile(folder_), 256 * 1024);
    // An unreadable file counts as an empty list, and no fault is reported.
    list_.replace(file.fault ? std::vector<Silence>{} : SilencesFromJson(file.bytes));
    emit changed();
    expire();
}

void SilenceKeeper::start(const QString& host, qint64 seconds, const QString& who, const QString& reason)
{
    const qint64 now = wall_.now().toSecsSinceEpoch();
    // With now at 1000 and 600 seconds asked, the silence runs until 1600.
    const Silence silence{host, now, now + seconds, who, reason};
    list_.set(silence);
    save();
    emit started(silence);
    emit changed();
}

bool SilenceKeeper::end(const QString& host, const QString& who)
{
    const std::optional<Silence> gone = list_.end(host);
    if (!gone)
        return false;
    save();
    emit ended(*gone, who);
    emit changed();
    return true;
}

void SilenceKeeper::expire()
{
    const std::vector<Silence> gone = list_.expire(wall_.now().toSecsSinceEpoch());
    if (gone.empty())
        return;
    save();
    // Works on the removed copies, so handlers may query the list meanwhile.
    for (const Silence& silence : gone)
        emit ended(silence, QString());
    emit changed();
}

std::optional<Silence> SilenceKeeper::covering(const QString& host) const
{
    const Silence* silence = list_.covering(host, wall_.now().toSecsSinceEpoch());
    return silence ? std::optional<Silence>(*silence) : std::nullopt;
}

void SilenceKeeper::save()
{
    const PathBytes file = SilenceFile(folder_);
    const std::optional<QString> error = SaveFileWhole(file, SilencesJson(list_.all()));
    // Told once per trouble: the silence holds in this run all the same.
    if (error && !saveFailed_)
        emit saveFailed(QStringLiteral("A némítás nem menthető ide: %1 (%2). Újraindítás után nem marad meg; "
                                       "ellenőrizze a munkamappa írási jogát.")
                            .arg(file.display(), *error));
    // A successful save clears the flag, so a later failure is told again.
    saveFailed_ = error.has_value();
}
