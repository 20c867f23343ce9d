#include "monitor/silence_keeper.h"

#include "config/file_save.h"
#include "core/regular_file.h"

#include <utility>

SilenceKeeper::SilenceKeeper(PathBytes folder, const Clock& wall, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), wall_(wall)
{
}

void SilenceKeeper::Load()
{
    const FileReading file = ReadRegularFile(SilenceFile(folder_), 256 * 1024);
    list_.Replace(file.fault ? std::vector<Silence>{} : SilencesFromJson(file.bytes));
    emit Changed();
    Expire();
}

void SilenceKeeper::Start(const QString& host, qint64 seconds, const QString& who, const QString& reason)
{
    const qint64 now = wall_.Now().toSecsSinceEpoch();
    const Silence silence{host, now, now + seconds, who, reason};
    list_.Set(silence);
    Save();
    emit Started(silence);
    emit Changed();
}

bool SilenceKeeper::End(const QString& host, const QString& who)
{
    const std::optional<Silence> ended = list_.End(host);
    if (!ended)
        return false;
    Save();
    emit Ended(*ended, who);
    emit Changed();
    return true;
}

void SilenceKeeper::Expire()
{
    const std::vector<Silence> ended = list_.Expire(wall_.Now().toSecsSinceEpoch());
    if (ended.empty())
        return;
    Save();
    for (const Silence& silence : ended)
        emit Ended(silence, QString());
    emit Changed();
}

std::optional<Silence> SilenceKeeper::Covering(const QString& host) const
{
    const Silence* silence = list_.Covering(host, wall_.Now().toSecsSinceEpoch());
    return silence ? std::optional<Silence>(*silence) : std::nullopt;
}

void SilenceKeeper::Save()
{
    const PathBytes file = SilenceFile(folder_);
    const std::optional<QString> error = SaveFileWhole(file, SilencesJson(list_.All()));
    // Told once per trouble: the silence holds in this run all the same.
    if (error && !saveFailed_)
        emit SaveFailed(QStringLiteral("A némítás nem menthető ide: %1 (%2). Újraindítás után nem marad meg; "
                                       "ellenőrizze a munkamappa írási jogát.")
                            .arg(file.Display(), *error));
    saveFailed_ = error.has_value();
}
